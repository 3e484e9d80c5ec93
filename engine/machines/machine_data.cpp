#include "machines/machine_data.h"

#include <iostream>
#include <vector>

#include "base/format.h"
#include "base/listread.h"
#include "caseinput/data_lines.h"
#include "caseinput/units.h"
#include "controls/block_support.h"
#include "runctl/quit.h"
#include "state/fnames.h"

namespace kv::machines {

void read_data_group(const std::string& name, std::span<double> values) {
  const std::string section = fnames::section;
  rdcmnt();
  // An INCLUDE directive opens the file the data goes on in.
  while (fnames::section == "INCLUDE:" && !rdcmnt_data_waiting()) {
    fnames::section = section;
    rdcmnt();
  }
  if (fnames::section != section || !rdcmnt_data_waiting()) {
    kv::fmt::write_free(std::cout, "Unexpected end of data encountered by " + name);
    korva_quit(name, 1);
  }
  std::vector<listread::Target> targets(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) targets[k] = &values[k];
  if (listread::read_list(kv::units(), targets) != listread::Status::ok) {
    kv::fmt::write_free(std::cout, "Error while reading data");
    korva_quit(name, 1);
  }
}

void data_out_of_range(const std::string& name, const std::string& quantity) {
  kv::fmt::write_free(std::cout, name + ": data out of range: " + quantity);
  korva_quit(name, 1);
}

void config_out_of_range(const std::string& name, const std::string& quantity) {
  kv::component_error(name, {"Data out of range: " + quantity});
}

}  // namespace kv::machines
