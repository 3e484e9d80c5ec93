// engine/machines/machine_data.h: data lines of the data-file machine models
// and the range checks of the machine models.
#pragma once

#include <span>
#include <string>

namespace kv::machines {
// One free-format group of values.size() reals from the current data file,
// after rdcmnt has skipped to its first line (the values may continue over
// several lines). A group missing from the section (rdcmnt met another
// section or a directive) prints "Unexpected end of data encountered by
// <name>", a value that is not a number "Error while reading data"; both end
// the run (name, code 1).
void read_data_group(const std::string& name, std::span<double> values);

// Data-file models: "<NAME>: data out of range: <quantity>", then the run
// ends (name, code 1).
[[noreturn]] void data_out_of_range(const std::string& name, const std::string& quantity);
// Configured models: the component error "Data out of range: <quantity>",
// then the run ends (name, code 0).
[[noreturn]] void config_out_of_range(const std::string& name, const std::string& quantity);
}  // namespace kv::machines
