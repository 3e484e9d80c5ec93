/*
 * Splits a command line into words, starts a program with them as its arguments and waits for it
 * to end. The process id that start_process hands out is what wait_process later takes, and each
 * child must be waited for once so that it is reaped.
 */
#include "hostlink/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

extern char** environ;

std::vector<std::string> command_line_words(const std::string& command_line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  // Backslashes are held back until the next character shows their meaning: three before a quote
  // give one backslash and a literal quote, three before a letter stay three.
  std::size_t backslashes = 0;
  for (const char c : command_line) {
    if (c == '\\') {
      ++backslashes;
      in_word = true;
      continue;
    }
    if (c == '"') {
      word.append(backslashes / 2, '\\');
      if (backslashes % 2 == 1)
        word += '"';
      else
        quoted = !quoted;
      backslashes = 0;
      in_word = true;
      continue;
    }
    word.append(backslashes, '\\');
    backslashes = 0;
    if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    word += c;
    in_word = true;
  }
  word.append(backslashes, '\\');
  if (in_word) words.push_back(word);
  return words;
}

int start_process(const std::string& path, const std::vector<std::string>& words, pid_t& pid) {
  pid = 0;
  // posix_spawn takes pointers to writable characters, so argv points into this copy, which must
  // outlive the call and not be resized.
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (std::string& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);

  // The engine's links, output files and snapshot files stay with the engine.
  posix_spawn_file_actions_t actions;
  if (const int e = posix_spawn_file_actions_init(&actions)) return e;
  int e = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (e == 0) {
    // The child shares standard output: what the engine wrote so far comes first.
    std::cout.flush();
    std::fflush(stdout);
    e = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) pid = 0;
  return e;
}

bool wait_process(pid_t pid) {
  int status = 0;
  for (;;) {
    // The exit status is dropped: true means the child ended, not that it succeeded.
    if (::waitpid(pid, &status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}
