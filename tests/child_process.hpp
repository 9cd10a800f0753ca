// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT
//
// Starts the program under test as a child process with exactly the
// descriptors, argument vector, environment and signal dispositions a test
// case asks for, and reports what it wrote and how it ended.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hello_test {

// Owns a file descriptor and closes it when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// A pipe whose ends close with it; both are close-on-exec.
struct Pipe {
    Pipe();

    UniqueFd read_end;
    UniqueFd write_end;
};

// What one of the child's standard descriptors (0, 1 or 2) is.
struct Descriptor {
    enum class Kind { capture, closed, from_fd };
    Kind kind;
    int fd; // the parent's descriptor, for Kind::from_fd

    // A pipe whose contents are collected into Outcome::out or Outcome::err.
    static Descriptor capture() { return {Kind::capture, -1}; }
    // Not open at all in the child.
    static Descriptor closed() { return {Kind::closed, -1}; }
    // A duplicate of the parent's descriptor fd, sharing its open file.
    static Descriptor from(int fd) { return {Kind::from_fd, fd}; }
};

// A failure the kernel gives the child for every call of one kind on its
// standard output (descriptor 1 only, so that diagnostics on 2 still get
// through): errors that no device here gives on demand. Made with a seccomp
// filter installed just before the program is executed, for the system-call
// ABIs of the machine the tests are built for.
struct InjectedError {
    enum class Call { write, close };
    Call call;
    int error; // the errno the call fails with
};

struct Launch {
    std::string program;
    std::vector<std::string> argv; // the whole vector, argv[0] included; may be empty
    std::vector<std::string> env;  // the whole environment, "NAME=value" strings
    Descriptor in = Descriptor::closed();
    Descriptor out = Descriptor::capture();
    Descriptor err = Descriptor::capture();
    bool ignore_sigpipe = false;
    std::optional<InjectedError> stdout_error;
    // The child is traced, so that Child::at_exit can look at it when it
    // is about to exit.
    bool stop_at_exit = false;
};

struct Outcome {
    std::string out;
    std::string err;
    bool exited = false; // ended by _exit/exit: status is valid
    int status = -1;
    bool signaled = false; // ended by a signal: signal is valid
    int signal = 0;
    bool timed_out = false; // killed by the helper for running too long
};

// A mechanism a launch asked for (the seccomp filter, tracing) that the
// kernel or an emulator refuses here, or accepts and then ignores: the case
// that needs it cannot be made, and reports itself skipped with the reason.
class Unavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long a run may take before it counts as hung: base_ms times the
// factor in HELLO_TEST_TIME_FACTOR (1 when unset), so that runs that are
// slow because they are emulated, sanitized or on a busy machine still pass.
int time_limit_ms(int base_ms = 5000);

class Child {
public:
    // Throws Unavailable for a mechanism that cannot be used here, and
    // std::system_error if the program cannot be started at all.
    explicit Child(const Launch& launch);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    ~Child();

    // Collects the captured output until the child ends, killing it if it
    // has not ended within timeout_ms.
    Outcome wait(int timeout_ms = time_limit_ms());

    // What /proc shows of a process about to exit, when every protection
    // its start-up applied is in place.
    struct AtExit {
        std::string maps;       // /proc/<pid>/maps
        std::string executable; // /proc/<pid>/exe: an emulator's, if one runs the program
    };
    // For a child launched with stop_at_exit: lets it run until it is about
    // to exit and returns what /proc shows of it then. Call before wait().
    // Throws Unavailable where tracing has no effect (qemu-user does not
    // support tracing the programs it runs).
    AtExit at_exit();

private:
    pid_t pid_ = -1;
    UniqueFd out_pipe_;
    UniqueFd err_pipe_;
};

// Starts a child and waits for it.
Outcome run(const Launch& launch);

} // namespace hello_test
