/*
 * Feeds list reads from the top input unit and lets a counted record be read twice: `head` keeps
 * each line it pulls, and `whole` replays those lines before it draws on the unit.
 */
#include "caseinput/records.h"

#include "caseinput/units.h"

namespace kv::caseinput {

Status CountedRecord::head(std::span<const Target> targets) {
  lines_.clear();
  pos_ = 0;
  replaying_ = false;
  return listread::read_list(*this, targets);
}

Status CountedRecord::whole(std::span<const Target> targets) {
  pos_ = 0;
  replaying_ = true;
  return listread::read_list(*this, targets);
}

bool CountedRecord::next_record(std::string& line) {
  if (replaying_ && pos_ < lines_.size()) {
    line = lines_[pos_++];
    return true;
  }
  if (!kv::units().next_record(line)) return false;
  // Lines drawn during `whole` are not kept, so only the head's lines can be replayed.
  if (!replaying_) lines_.push_back(line);
  return true;
}

Status read_list(std::span<const Target> targets) {
  return listread::read_list(kv::units(), targets);
}

}  // namespace kv::caseinput
