// engine/base/text.h: the text helpers every module uses (fixed widths only
// where a file, console line or link message needs them).
#pragma once

#include <string>
#include <string_view>

namespace kv {

// s cut or blank-padded to exactly n characters.
std::string pad(std::string_view s, std::size_t n);
// s without trailing blanks (and NULs).
std::string rtrim(std::string_view s);
// s without leading and trailing blanks.
std::string trim(std::string_view s);
// First blank-delimited word of s ("" when s is blank).
std::string first_word(std::string_view s);
// Upper-case copy (ASCII).
std::string upper(std::string_view s);
// Equal without regard to ASCII case.
bool iequals(std::string_view a, std::string_view b);
// a begins with prefix, without regard to ASCII case.
bool istarts_with(std::string_view a, std::string_view prefix);

}  // namespace kv
