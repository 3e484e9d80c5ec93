// engine/runctl/entry.cpp: program entry and command line.
//
// A link run (TELMA started us with the host and port of its listener) owns
// the catalog, the link and the run guard; a console run owns none of them.
#include "runctl/entry.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "base/text.h"
#include "hostlink/bridge.h"
#include "hostlink/catalog.h"
#include "runctl/guard.h"
#include "runctl/run.h"

std::string szProgramName;
bool bVersion4 = false;
bool bStandalone = false;
std::string szHost;
int iPort = 0;
bool bGUI = false;

namespace {

// Longest host name and locale name taken from the command line.
constexpr std::size_t kMaxHost = 127;
constexpr std::size_t kMaxLocale = 99;

// The C library's decimal conversion as atoi does it: leading white space,
// an optional sign, digits; no digits gives 0.
int c_decimal(const char* s) { return static_cast<int>(std::strtol(s, nullptr, 10)); }

void flush_both() {
  std::cout.flush();
  std::fflush(stdout);
  std::cerr.flush();
  std::fflush(stderr);
}

}  // namespace

int korva_exit_code(int status) { return status >= 0 && status <= 255 ? status : 255; }

void setTheLocale(int argc, char** argv) {
  const char* now = std::setlocale(LC_ALL, nullptr);
  std::cout << "Current locale = " << (now ? now : "") << '\n';
  for (int k = 1; k < argc; ++k) {
    const char* arg = argv[k];
    if (arg[0] == '\0' || std::strncmp(arg, "locale=", 7) != 0) continue;
    const std::string name(arg + 7);  // only the first "locale=" argument counts
    if (name.empty()) return;
    if (name.size() > kMaxLocale) {
      std::cerr << "Warning: Locale name longer than " << kMaxLocale
                << " characters; the locale is not changed.\n";
      return;
    }
    std::cout << "Requested locale = " << name << '\n';
    const char* set = std::setlocale(LC_ALL, name.c_str());
    if (!set) {
      std::cerr << "Warning: Unable to change the locale.\n";
      return;
    }
    std::cout << "Current locale = " << set << '\n';
    // Numbers in case files, snapshots, output files and link texts always
    // use a decimal point, whatever the user's locale says.
    std::setlocale(LC_NUMERIC, "C");
    return;
  }
}

int KorvaV4(int argc, char** argv) {
  setTheLocale(argc, argv);
  catKORVA = create_catalog();

  int status = 0;
  bool connected = false;
  const auto port = static_cast<unsigned short>(iPort);
  if (szHost.size() > kMaxHost) {
    std::cerr << szProgramName << ": host name of " << szHost.size()
              << " characters refused (at most " << kMaxHost << ")\n";
    status = 1;
  } else if (!host_link_connect(szHost, port)) {
    std::perror(szProgramName.c_str());
    std::cerr << "Failed to connect to " << szHost << ':' << port << '\n';
    status = 1;
  } else {
    connected = true;
    try {
      korva(bVersion4, bGUI);
      status = 0;
    } catch (const kv::RunGuardExit& exit) {
      // Nothing is released on the way: the arrays stay allocated.
      status = exit.status;
    }
  }

  flush_both();
  if (connected) host_link_finish();  // -999 handshake, then the link goes
  if (catKORVA) {
    delete_catalog(catKORVA);
    catKORVA = nullptr;
  }
  return status;
}

int KorvaV2(int, char**) {
  korva(bVersion4, false);
  return 0;
}

int korva_main(int argc, char** argv) {
  szProgramName = argc > 0 && argv[0] ? argv[0] : "";
  bVersion4 = bStandalone = bGUI = false;
  szHost.clear();
  iPort = 0;

  int k = 1;
  if (argc > 1 && kv::iequals(argv[1], "-v4")) {
    bVersion4 = true;
    k = 2;
  }
  // Each switch at most once, in this order, only at the current position.
  if (k < argc && kv::iequals(argv[k], "-v3")) {
    bVersion4 = false;
    ++k;
  }
  if (k < argc && kv::iequals(argv[k], "-v2")) {
    bVersion4 = false;
    ++k;
  }
  if (k < argc && kv::iequals(argv[k], "-startup:alone")) {
    bStandalone = true;
    ++k;
  }
  if (argc - k >= 2) {
    const int value = c_decimal(argv[k + 1]);
    if (value != 0) {
      szHost = argv[k];
      iPort = static_cast<int>(static_cast<unsigned>(value) & 0xFFFFu);
      bGUI = true;
    }
  }

  int status = 0;
  if (bGUI) {
    if (bVersion4)
      status = KorvaV4(argc, argv);
    else
      std::cout << szProgramName << " exiting. Incompatible KORVA library. ";
  } else if (bStandalone) {
    status = KorvaV2(argc, argv);
  }
  if (bVersion4) std::cout << szProgramName << " exiting.  Status code = " << status << '\n';
  flush_both();
  return status;
}
