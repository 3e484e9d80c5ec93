// engine/hostlink/numbered_message_table.h: the numbered engine messages, one
// row each, and the shared blocks that follow them.
#pragma once

#include <span>
#include <string_view>

namespace kv::messages {

// One numbered message (or a run of numbers that share one text).
//   format: the message's own lines as an edit-descriptor format; "" when it
//           has none.
//   args:   the items in the order the format takes them: i1 i2 i3 r1 r2,
//           n for nint(r1), tK for the first K characters of the text.
//   then:   what follows its own lines, in this order: D dimension table,
//           N dimension listing, L offending line, T termination (fatal),
//           C continuing lines, M one more invalid answer.
struct NumberedMessage {
  int first;
  int last;
  const char* format;
  const char* args;
  const char* then;

  bool fatal() const { return std::string_view(then).find('T') != std::string_view::npos; }
};

std::span<const NumberedMessage> numbered_messages();

// The row that prints message n; numbers without a text of their own print
// the text of a neighbour of their range.
const NumberedMessage& numbered_message(int n);

// Shared blocks.
inline constexpr const char* kHeader = "(/' **** ERROR IN READING OF DATA FILE!  ****')";
inline constexpr const char* kDimensioningExceeded = "(/' **** DIMENSIONING EXCEEDED! ****'//)";
extern const char* const kDimensionListing;  // items: kListedDimensions of ndde::nd
inline constexpr int kListedDimensions[] = {1, 2, 3, 4, 5, 6, 8, 10, 13, 27, 28, 29, 30};
inline constexpr const char* kOffendingLine =
    "(/' **** THE OFFENDING LINE IN THE DATA FILE IS: ****'/A//)";  // item: text(1:72)
inline constexpr const char* kTerminating = "(/' **** EXECUTION TERMINATING  ****'/)";
inline constexpr const char* kContinuing = "(/' **** EXECUTION CONTINUING ****'/)";

}  // namespace kv::messages
