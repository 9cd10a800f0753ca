// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT
//
// Black-box tests: every case starts the built hello executable as a child
// process and looks only at what it writes and how it ends.

#include "child_process.hpp"
#include "program_under_test.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace hello_test {
namespace {

const std::string greeting = "hello";

// The reason a diagnostic gives, as the program's C library words it.
struct Reason {
    const char* musl;
    const char* glibc = musl;

    [[nodiscard]] std::string text() const { return program_under_test().musl ? musl : glibc; }
};
const Reason io_error{"I/O error", "Input/output error"};

UniqueFd checked(int fd, const char* what)
{
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), what);
    }
    return UniqueFd(fd);
}

const std::vector<std::string> usual_argv{"hello"};
const std::vector<std::string> usual_env{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};

Launch plain_launch()
{
    Launch launch;
    launch.program = program_under_test().path;
    launch.argv = usual_argv;
    launch.env = usual_env;
    return launch;
}

// Ended by itself, with status 0 and nothing on standard error.
void expect_succeeded(const Outcome& outcome)
{
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
}

void expect_greeted(const Outcome& outcome)
{
    expect_succeeded(outcome);
    EXPECT_EQ(outcome.out, greeting);
}

// A temporary file, removed when the object goes out of scope.
class TempFile {
public:
    TempFile()
    {
        std::string name = testing::TempDir() + "hello_test.XXXXXX";
        fd_ = checked(mkstemp(name.data()), "mkstemp");
        path_ = name;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    TempFile(TempFile&&) = delete;
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile() { unlink(path_.c_str()); }

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] UniqueFd open_as(int flags) const { return checked(open(path_.c_str(), flags), "open"); }
    [[nodiscard]] std::string contents() const
    {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string path_;
    UniqueFd fd_;
};

// Reads what is already in a descriptor without waiting for more.
std::string read_available(int fd)
{
    std::string data;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 100) == 1 && (p.revents & POLLIN) != 0) {
        std::array<char, 4096> buffer{};
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        data.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return data;
}

// Names each case of a parameterised suite after its table entry.
const auto case_name = [](const auto& param_info) { return std::string(param_info.param.name); };

// --- The greeting does not depend on the command line or the environment ---

struct Invocation {
    const char* name;
    std::vector<std::string> argv = usual_argv;
    std::vector<std::string> env = usual_env;
};

class Invocations : public testing::TestWithParam<Invocation> {};

TEST_P(Invocations, GreetAndSucceed)
{
    Launch launch = plain_launch();
    launch.argv = GetParam().argv;
    launch.env = GetParam().env;
    expect_greeted(run(launch));
}

const std::array invocations{
    Invocation{"no_arguments"},
    Invocation{"empty_argument_vector", {}},
    Invocation{"many_arguments", {"hello", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
    Invocation{"help", {"hello", "--help"}},
    Invocation{"version", {"hello", "--version"}},
    Invocation{"short_options", {"hello", "-h", "-v", "-n"}},
    Invocation{"end_of_options", {"hello", "--", "-"}},
    Invocation{"empty_and_odd_arguments", {"", "", "%s%n", "\n"}},
    Invocation{"empty_environment", usual_argv, {}},
    Invocation{"posix_locale", usual_argv, {"LC_ALL=POSIX"}},
    Invocation{"utf8_locale", usual_argv, {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}},
    Invocation{"turkish_locale", usual_argv, {"LANG=tr_TR.UTF-8", "LC_ALL=tr_TR.UTF-8"}},
    Invocation{"japanese_locale", usual_argv, {"LANG=ja_JP.eucJP", "LC_CTYPE=ja_JP.eucJP"}},
    Invocation{"posixly_correct", usual_argv, {"POSIXLY_CORRECT=1"}},
    Invocation{"malformed_environment", usual_argv, {"=", "NOEQUALS", "LANG="}},
};

// Shown by name in test listings and failures, rather than as raw bytes.
void PrintTo(const Invocation& c, std::ostream* os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Hello, Invocations, testing::ValuesIn(invocations), case_name);

// --- ... nor on standard input, which is never read -------------------------

TEST(StandardInput, IsNeverRead)
{
    const UniqueFd dev_null = checked(open("/dev/null", O_RDONLY | O_CLOEXEC), "open /dev/null");
    const Pipe silent; // its write end stays open, so a read would block
    const TempFile with_data;
    ASSERT_EQ(write(with_data.open_as(O_WRONLY | O_CLOEXEC).get(), "input\n", 6), 6);
    const UniqueFd data = with_data.open_as(O_RDONLY | O_CLOEXEC);

    const std::vector<std::pair<const char*, Descriptor>> inputs{
        {"closed", Descriptor::closed()},
        {"/dev/null", Descriptor::from(dev_null.get())},
        {"pipe held open with nothing in it", Descriptor::from(silent.read_end.get())},
        {"file with data", Descriptor::from(data.get())},
    };
    for (const auto& [name, in] : inputs) {
        SCOPED_TRACE(name);
        Launch launch = plain_launch();
        launch.in = in;
        expect_greeted(run(launch));
    }
    EXPECT_EQ(lseek(data.get(), 0, SEEK_CUR), 0) << "standard input was read";
}

// --- Where the greeting lands -------------------------------------------------

TEST(RegularFile, HoldsExactlyTheFiveBytes)
{
    const TempFile file;
    Launch launch = plain_launch();
    const UniqueFd out = file.open_as(O_WRONLY | O_TRUNC | O_CLOEXEC);
    launch.out = Descriptor::from(out.get());
    expect_succeeded(run(launch));
    EXPECT_EQ(file.contents(), "\x68\x65\x6c\x6c\x6f");
}

TEST(RegularFile, TwoAppendingRunsLeaveTwoGreetings)
{
    const TempFile file;
    for (int i = 0; i < 2; ++i) {
        Launch launch = plain_launch();
        const UniqueFd out = file.open_as(O_WRONLY | O_APPEND | O_CLOEXEC);
        launch.out = Descriptor::from(out.get());
        expect_succeeded(run(launch));
    }
    EXPECT_EQ(file.contents(), greeting + greeting);
}

TEST(Terminal, ShowsTheGreetingWithNoLineTerminator)
{
    const UniqueFd master = checked(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC), "posix_openpt");
    ASSERT_EQ(grantpt(master.get()), 0);
    ASSERT_EQ(unlockpt(master.get()), 0);
    const UniqueFd terminal = checked(open(ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC), "open pts");

    Launch launch = plain_launch();
    launch.in = Descriptor::from(terminal.get());
    launch.out = Descriptor::from(terminal.get());
    expect_succeeded(run(launch));
    // The terminal turns a newline into "\r\n", so any terminator would show.
    EXPECT_EQ(read_available(master.get()), greeting);
}

// --- Failure to write is reported, not hidden --------------------------------

// Standard output for a case where writing it fails, and a way to read back
// whatever reached it.
struct Sink {
    Descriptor out = Descriptor::closed();
    std::function<std::string()> received;
    std::vector<UniqueFd> held;
};

struct WriteFailure {
    const char* name;
    std::function<Sink()> make;
    Reason error;
    std::optional<InjectedError> injected = std::nullopt;
    // What reaches standard output before the failure: nothing when the
    // write fails; when only the close fails, the greeting has been written,
    // but the file system may still lose it, and the status must say so.
    const char* reached = "";
};

class WriteFailures : public testing::TestWithParam<WriteFailure> {};

TEST_P(WriteFailures, GiveStatusOneAndOneDiagnostic)
{
    Sink sink = GetParam().make();
    Launch launch = plain_launch();
    launch.out = sink.out;
    launch.ignore_sigpipe = true;
    launch.stdout_error = GetParam().injected;
    Outcome outcome;
    try {
        outcome = run(launch);
    } catch (const Unavailable& unavailable) {
        GTEST_SKIP() << unavailable.what();
    }

    EXPECT_FALSE(outcome.timed_out);
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "hello: write error: " + GetParam().error.text() + "\n");
    EXPECT_EQ(sink.received(), GetParam().reached);
}

Sink dev_full()
{
    Sink sink;
    sink.held.push_back(checked(open("/dev/full", O_WRONLY | O_CLOEXEC), "open /dev/full"));
    sink.out = Descriptor::from(sink.held.back().get());
    sink.received = [] { return std::string(); };
    return sink;
}

Sink closed_output()
{
    return {Descriptor::closed(), [] { return std::string(); }, {}};
}

Sink file_opened(int flags)
{
    auto file = std::make_shared<TempFile>();
    Sink sink;
    sink.held.push_back(file->open_as(flags | O_CLOEXEC));
    sink.out = Descriptor::from(sink.held.back().get());
    sink.received = [file] { return file->contents(); };
    return sink;
}

Sink read_only_file()
{
    return file_opened(O_RDONLY);
}

// For the injected errors: the file itself would take the greeting.
Sink writable_file()
{
    return file_opened(O_WRONLY);
}

Sink broken_pipe()
{
    Pipe pipe;
    pipe.read_end.reset();
    Sink sink;
    sink.held.push_back(std::move(pipe.write_end));
    sink.out = Descriptor::from(sink.held.back().get());
    sink.received = [] { return std::string(); };
    return sink;
}

// Fills a pipe through its write end until a write would block, leaving
// that end non-blocking; returns how many bytes went in.
std::size_t fill(int fd)
{
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "fcntl");
    }
    const std::string filler(4096, 'x');
    std::size_t filled = 0;
    for (ssize_t n = 0; (n = write(fd, filler.data(), filler.size())) > 0;) {
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

Sink full_nonblocking_pipe()
{
    auto pipe = std::make_shared<Pipe>();
    const int fd = pipe->write_end.get();
    const std::size_t filled = fill(fd);
    // Everything beyond the filler was written by the program.
    Sink sink;
    sink.out = Descriptor::from(fd);
    sink.received = [pipe, filled] { return read_available(pipe->read_end.get()).substr(filled); };
    return sink;
}

const std::array write_failures{
    WriteFailure{"full_device", dev_full, {"No space left on device"}},
    WriteFailure{"closed", closed_output, {"Bad file descriptor"}},
    WriteFailure{"read_only_descriptor", read_only_file, {"Bad file descriptor"}},
    WriteFailure{"broken_pipe_sigpipe_ignored", broken_pipe, {"Broken pipe"}},
    WriteFailure{"full_nonblocking_pipe", full_nonblocking_pipe, {"Resource temporarily unavailable"}},
    WriteFailure{"write_io_error", writable_file, io_error, InjectedError{InjectedError::Call::write, EIO}},
    // Delayed write errors, which NFS, for one, reports only at close.
    WriteFailure{"close_io_error", writable_file, io_error, InjectedError{InjectedError::Call::close, EIO}, "hello"},
    // Quotas and delayed allocation.
    WriteFailure{"close_no_space",
                 writable_file,
                 {"No space left on device"},
                 InjectedError{InjectedError::Call::close, ENOSPC},
                 "hello"},
};

void PrintTo(const WriteFailure& c, std::ostream* os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Hello, WriteFailures, testing::ValuesIn(write_failures), case_name);

TEST(BrokenPipe, EndsTheProcessBySigpipeWhenItHasItsDefaultAction)
{
    Pipe pipe;
    pipe.read_end.reset();
    Launch launch = plain_launch();
    launch.out = Descriptor::from(pipe.write_end.get());
    const Outcome outcome = run(launch);

    EXPECT_FALSE(outcome.timed_out);
    EXPECT_TRUE(outcome.signaled);
    EXPECT_EQ(outcome.signal, SIGPIPE);
    EXPECT_EQ(outcome.err, "");
}

// --- One write, so that appending runs never interleave ----------------------

// On a sequenced-packet socket every write call is one message of its own,
// so the messages that arrive count the program's write calls.
TEST(SingleWrite, TheGreetingReachesStandardOutputInOneCall)
{
    std::array<int, 2> ends{};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()), 0);
    const UniqueFd ours(ends[0]);
    const UniqueFd theirs(ends[1]);
    Launch launch = plain_launch();
    launch.out = Descriptor::from(theirs.get());
    expect_succeeded(run(launch));

    std::vector<std::string> messages;
    std::array<char, 64> buffer{};
    for (ssize_t n = 0; (n = recv(ours.get(), buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0;) {
        messages.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(messages, std::vector<std::string>{greeting});
}

// --- The helper's time limit catches a run that never ends -------------------

// Standard output is a full pipe that nobody reads, so the write blocks for
// good: the helper must kill the program at its time limit and say so.
TEST(TimeLimit, AProgramThatNeverEndsIsKilledAndReported)
{
    const Pipe pipe;
    const int fd = pipe.write_end.get();
    fill(fd);
    ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);

    Launch launch = plain_launch();
    launch.out = Descriptor::from(fd);
    const Outcome outcome = Child(launch).wait(time_limit_ms(200));
    EXPECT_TRUE(outcome.timed_out);
    EXPECT_TRUE(outcome.signaled && outcome.signal == SIGKILL) << "status " << outcome.status;
}

} // namespace
} // namespace hello_test
