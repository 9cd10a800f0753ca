// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT

#include "program_under_test.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hello_test {
namespace {

// The build's own program, until the command line names another.
ProgramUnderTest& chosen()
{
    // Built on first call, so the defaults are set before choose_program_under_test overrides any
    // field; musl is true only when HELLO_LIBC is exactly "musl".
    static ProgramUnderTest program{HELLO_PATH, std::string_view(HELLO_LIBC) == "musl", own_elf_machine()};
    return program;
}

unsigned parse_machine(const std::string& text)
{
    std::size_t end = 0;
    // stoul itself throws for text without a leading number, such as the empty value of a bare
    // --elf-machine.
    const unsigned long machine = std::stoul(text, &end);
    // Trailing text fails, so "62x" is rejected; zero and values past 16 bits are refused, since
    // e_machine is a two-byte field.
    if (end != text.size() || machine == 0 || machine > 0xffff) {
        throw std::invalid_argument("--elf-machine must be an ELF machine number, not '" + text + "'");
    }
    return static_cast<unsigned>(machine);
}

} // namespace

unsigned own_elf_machine()
{
    std::ifstream self("/proc/self/exe", std::ios::binary);
    std::array<char, 20> header{};
    if (!self.read(header.data(), header.size())) {
        throw std::runtime_error("cannot read the ELF header of /proc/self/exe");
    }
    std::uint16_t machine = 0; // e_machine, in this machine's byte order
    // Offset 18 lies within the 20 bytes read; memcpy avoids an unaligned uint16_t read.
    std::memcpy(&machine, header.data() + 18, sizeof machine);
    return machine;
}

const ProgramUnderTest& program_under_test()
{
    return chosen();
}

void choose_program_under_test(std::span<char*> options)
{
    // Later options override earlier ones of the same name.
    for (const std::string option : options) {
        const auto equals = option.find('=');
        const std::string name = option.substr(0, equals);
        // Without '=', the whole option is the name and the value is empty, so a bare --program is
        // rejected.
        const std::string value = equals == std::string::npos ? "" : option.substr(equals + 1);
        if (name == "--program" && !value.empty()) {
            chosen().path = value;
        } else if (name == "--libc" && (value == "musl" || value == "glibc")) {
            chosen().musl = value == "musl";
        } else if (name == "--elf-machine") {
            chosen().elf_machine = parse_machine(value);
        } else {
            throw std::invalid_argument("unknown option '" + option +
                                        "': the options are --program=<path>, --libc=musl|glibc and "
                                        "--elf-machine=<number>, after GoogleTest's own");
        }
    }
}

} // namespace hello_test

int main(int argc, char** argv)
{
    try {
        // GoogleTest strips its own flags from argv first, leaving only the suite's options.
        testing::InitGoogleTest(&argc, argv);
        hello_test::choose_program_under_test(std::span(argv + 1, static_cast<std::size_t>(argc - 1)));
        return RUN_ALL_TESTS();
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr, "hello_test: %s\n", error.what());
        // Status 2 sets setup errors, such as a rejected option, apart from the 0 or 1 of
        // RUN_ALL_TESTS.
        return 2;
    }
}
