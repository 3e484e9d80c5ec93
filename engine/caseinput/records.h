// engine/caseinput/records.h: free-format reads of the waiting data record of
// the top input unit, for the section readers.
//
// Many records begin with a count that says how many values follow
// ("m v(1) ... v(m)"). The count has to be checked before the values are
// stored, so such a record is read twice: `head` takes the leading values and
// keeps the lines it consumed, `whole` reads the record again from its start
// (those lines first, then the unit).
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "base/listread.h"

namespace kv::caseinput {

using listread::Status;
using listread::Target;

class CountedRecord final : public listread::RecordSource {
 public:
  Status head(std::span<const Target> targets);
  Status whole(std::span<const Target> targets);

  template <class... T>
  Status head(T*... targets) {
    const std::array<Target, sizeof...(T)> t{Target(targets)...};
    return head(std::span<const Target>(t));
  }

  bool next_record(std::string& line) override;

 private:
  std::vector<std::string> lines_;
  std::size_t pos_ = 0;
  bool replaying_ = false;
};

// One free-format record of the top unit.
Status read_list(std::span<const Target> targets);
template <class... T>
Status read_record(T*... targets) {
  const std::array<Target, sizeof...(T)> t{Target(targets)...};
  return read_list(std::span<const Target>(t));
}

// Targets for n consecutive values.
template <class T>
void add_targets(std::vector<Target>& targets, std::vector<T>& values) {
  for (T& v : values) targets.emplace_back(&v);
}

}  // namespace kv::caseinput
