#include "program_under_test.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace hello_test {
namespace {

std::string setting(const char* name, const std::string& built_in)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : built_in;
}

ProgramUnderTest from_environment()
{
    ProgramUnderTest program;
    program.path = setting("HELLO_TEST_PROGRAM", HELLO_PATH);
    const std::string libc = setting("HELLO_TEST_LIBC", HELLO_LIBC);
    if (libc != "musl" && libc != "glibc") {
        throw std::invalid_argument("HELLO_TEST_LIBC must be musl or glibc, not '" + libc + "'");
    }
    program.musl = libc == "musl";
    program.elf_machine = static_cast<unsigned>(std::stoul(setting("HELLO_TEST_ELF_MACHINE", HELLO_ELF_MACHINE)));
    return program;
}

} // namespace

const ProgramUnderTest& program_under_test()
{
    static const ProgramUnderTest program = from_environment();
    return program;
}

} // namespace hello_test
