/*
 * Pads, trims, splits and compares text through views, leaving the caller's characters alone; trim
 * finishes through rtrim and istarts_with through iequals, so each pair shares one rule.
 */
#include "base/text.h"

#include <cctype>

namespace kv {

std::string pad(std::string_view s, std::size_t n) {
  std::string out(s.substr(0, n));
  out.resize(n, ' ');
  return out;
}

std::string rtrim(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\0')) --end;
  return std::string(s.substr(0, end));
}

// NULs are dropped at the end only, by rtrim; a leading one stays.
std::string trim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return rtrim(s.substr(b));
}

// Only ' ' separates words, so a tab stays inside one.
std::string first_word(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find(' ', b);
  return std::string(s.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  // Unequal lengths end here, which keeps b[k] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(a[k])) !=
        std::toupper(static_cast<unsigned char>(b[k])))
      return false;
  return true;
}

bool istarts_with(std::string_view a, std::string_view prefix) {
  return a.size() >= prefix.size() && iequals(a.substr(0, prefix.size()), prefix);
}

}  // namespace kv
