/*
 * Starts a program with its standard streams on pipes and collects what it writes and how it ends.
 * RunCommand forks; the child sets up its streams, environment and folder before execv, while the
 * parent serves the pipes from one poll loop and then reaps the child. The file helpers move whole
 * files as raw bytes and throw on failure.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

std::string BuildPath(const std::string& name) { return std::string(MORVANE_BINARY_DIR) + "/" + name; }

RunResult RunCommand(const std::string& program, const RunSpec& launch) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The child must drop its copy of inPipe[1] too, or its own standard input would never reach
    // its end.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      close(fd);
    }
    for (const std::string& name : launch.unsetEnv) {
      unsetenv(name.c_str());
    }
    // Set after the removals, so a name in both lists ends up set.
    for (const auto& entry : launch.setEnv) {
      setenv(entry.first.c_str(), entry.second.c_str(), 1);
    }
    // _exit leaves alone the stdio buffers and exit handlers copied from the parent. Status 126
    // tells a folder that could not be entered from 127, a failed execv.
    if (!launch.workDir.empty() && chdir(launch.workDir.c_str()) != 0) {
      _exit(126);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : launch.args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held these write ends, reading the outputs would never report their end.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // A child that ends without reading its input now makes write fail instead of killing the test
  // program.
  signal(SIGPIPE, SIG_IGN);

  RunResult result;
  size_t inputSent = 0;
  int inFd = inPipe[1];
  if (launch.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  // Both outputs are drained together, since a child stuck on a full error pipe would never finish
  // its standard output. Unsent input does not keep the loop going.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int count = 0;
    int outIndex = -1, errIndex = -1, inIndex = -1;
    if (outOpen) {
      outIndex = count;
      fds[count++] = {outPipe[0], POLLIN, 0};
    }
    if (errOpen) {
      errIndex = count;
      fds[count++] = {errPipe[0], POLLIN, 0};
    }
    if (inFd >= 0) {
      inIndex = count;
      fds[count++] = {inFd, POLLOUT, 0};
    }
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    char buffer[65536];
    // Any event counts: a closed write end can show as POLLHUP without POLLIN, and the read then
    // returns 0.
    if (outIndex >= 0 && fds[outIndex].revents != 0) {
      ssize_t n = read(outPipe[0], buffer, sizeof buffer);
      if (n > 0) {
        result.out.append(buffer, static_cast<size_t>(n));
      } else {
        outOpen = false;
      }
    }
    if (errIndex >= 0 && fds[errIndex].revents != 0) {
      ssize_t n = read(errPipe[0], buffer, sizeof buffer);
      if (n > 0) {
        result.err.append(buffer, static_cast<size_t>(n));
      } else {
        errOpen = false;
      }
    }
    if (inIndex >= 0 && fds[inIndex].revents != 0) {
      ssize_t n = write(inFd, launch.input.data() + inputSent, launch.input.size() - inputSent);
      if (n > 0) {
        inputSent += static_cast<size_t>(n);
      }
      if (n <= 0 || inputSent == launch.input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) {
    close(inFd);
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int wstatus = 0;
  while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A child killed by signal 11 gives 128 + 11 = 139.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

RunResult RunMorvane(const RunSpec& launch) { return RunCommand(BuildPath("morvane"), launch); }

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::ostringstream bytes;
  // An empty file sets failbit on bytes, but str() still gives the empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

// stat follows links, so a dangling link counts as absent, while a folder counts as present.
bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}
