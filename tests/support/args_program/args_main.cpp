// korva_args: a child for the process tests. After a short pause (so that a
// parent that does not wait finds nothing), writes to the file named by its
// first argument one line per argument, argv[0] first, then one line
// "open:" with every descriptor above standard error it was given.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  std::string open = "open:";
  for (int fd = 3; fd < 1024; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) open += " " + std::to_string(fd);
  if (argc < 2) return 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ofstream out(argv[1], std::ios::binary);
  for (int k = 0; k < argc; ++k) out << argv[k] << '\n';
  out << open << '\n';
  return out ? 0 : 1;
}
