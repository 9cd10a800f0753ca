// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT
//
// The executable is self-contained, and its memory protections are in force
// in the running process, not only declared in its headers.

#include "child_process.hpp"
#include "program_under_test.hpp"

#include <algorithm>
#include <cstdint>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace hello_test {
namespace {

constexpr std::uint64_t page_size = 4096;

// What the tests read of a program header, whatever the file's class and
// byte order.
struct Segment {
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint64_t offset = 0;
    std::uint64_t vaddr = 0;
    std::uint64_t filesz = 0;
    std::uint64_t memsz = 0;
    std::uint64_t align = 0;
};

struct ElfFile {
    unsigned machine = 0;
    std::uint64_t headers_size = 0; // the ELF header and the program headers
    std::vector<Segment> segments;
};

// Reads 32- and 64-bit ELF files of either byte order.
class ElfReader {
public:
    explicit ElfReader(std::string bytes) : bytes_(std::move(bytes)) {}

    [[nodiscard]] bool identified() const
    {
        return bytes_.size() >= EI_NIDENT && bytes_.compare(0, SELFMAG, ELFMAG) == 0 &&
               (at(EI_CLASS) == ELFCLASS32 || at(EI_CLASS) == ELFCLASS64) &&
               (at(EI_DATA) == ELFDATA2LSB || at(EI_DATA) == ELFDATA2MSB);
    }
    [[nodiscard]] bool is64() const { return at(EI_CLASS) == ELFCLASS64; }

    // An unsigned field of the given size at offset; throws past the end.
    [[nodiscard]] std::uint64_t field(std::uint64_t offset, unsigned size) const
    {
        if (offset + size > bytes_.size()) {
            throw std::out_of_range("ELF field past the end of the file");
        }
        std::uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) {
            const unsigned k = at(EI_DATA) == ELFDATA2MSB ? i : size - 1 - i;
            value = value << 8U | at(offset + k);
        }
        return value;
    }
    // A field whose size is 8 bytes in 64-bit files and 4 in 32-bit ones.
    [[nodiscard]] std::uint64_t word(std::uint64_t offset) const { return field(offset, is64() ? 8 : 4); }

private:
    [[nodiscard]] unsigned at(std::uint64_t offset) const
    {
        return static_cast<unsigned char>(bytes_.at(static_cast<std::size_t>(offset)));
    }

    std::string bytes_;
};

ElfFile read_elf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const ElfReader elf(std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()});
    if (!elf.identified()) {
        ADD_FAILURE() << path << " is not an ELF file";
        return {};
    }
    // Offsets of the fields, 64-bit first: Elf64_Ehdr and Elf32_Ehdr.
    const bool wide = elf.is64();
    ElfFile result;
    result.machine = static_cast<unsigned>(elf.field(18, 2));
    const std::uint64_t phoff = elf.word(wide ? 32 : 28);
    const std::uint64_t phentsize = elf.field(wide ? 54 : 42, 2);
    const std::uint64_t phnum = elf.field(wide ? 56 : 44, 2);
    result.headers_size = phoff + phnum * phentsize;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::uint64_t at = phoff + i * phentsize;
        Segment s;
        s.type = static_cast<std::uint32_t>(elf.field(at, 4));
        if (wide) { // Elf64_Phdr
            s.flags = static_cast<std::uint32_t>(elf.field(at + 4, 4));
            s.offset = elf.word(at + 8);
            s.vaddr = elf.word(at + 16);
            s.filesz = elf.word(at + 32);
            s.memsz = elf.word(at + 40);
            s.align = elf.word(at + 48);
        } else { // Elf32_Phdr
            s.offset = elf.word(at + 4);
            s.vaddr = elf.word(at + 8);
            s.filesz = elf.word(at + 16);
            s.memsz = elf.word(at + 20);
            s.flags = static_cast<std::uint32_t>(elf.field(at + 24, 4));
            s.align = elf.word(at + 28);
        }
        result.segments.push_back(s);
    }
    return result;
}

const std::string& program_path()
{
    return program_under_test().path;
}

TEST(Executable, IsStaticWithNoInterpreterAndNoDynamicSection)
{
    const ElfFile elf = read_elf(program_path());
    ASSERT_FALSE(elf.segments.empty());
    EXPECT_EQ(elf.machine, program_under_test().elf_machine) << "built for another machine";
    for (const Segment& segment : elf.segments) {
        EXPECT_NE(segment.type, PT_INTERP) << "needs a program interpreter";
        EXPECT_NE(segment.type, PT_DYNAMIC) << "has a dynamic section";
    }
}

// What the headers declare, checked on any architecture: no segment both
// writable and executable, a stack that is not executable, and code in
// pages of its own at the largest page size the file is laid out for, so
// that the kernel can keep it apart from headers and data there too.
TEST(Executable, HeadersDeclareTheProtections)
{
    const ElfFile elf = read_elf(program_path());
    ASSERT_FALSE(elf.segments.empty());
    std::uint64_t page = 1;
    bool stack_declared = false;
    for (const Segment& s : elf.segments) {
        EXPECT_FALSE((s.flags & PF_W) != 0 && (s.flags & PF_X) != 0)
            << "segment at 0x" << std::hex << s.vaddr << " is writable and executable";
        if (s.type == PT_LOAD) {
            page = std::max(page, s.align);
        } else if (s.type == PT_GNU_STACK) {
            stack_declared = true;
            EXPECT_EQ(s.flags & PF_X, 0U) << "executable stack";
        }
    }
    EXPECT_TRUE(stack_declared) << "no PT_GNU_STACK: the kernel would make the stack executable";

    // File ranges that must not share a page with code: the headers, which
    // the kernel maps from offset 0, and every segment that is not code.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> non_code{{0, elf.headers_size}};
    for (const Segment& s : elf.segments) {
        if (s.type == PT_LOAD && (s.flags & PF_X) == 0) {
            non_code.emplace_back(s.offset, s.filesz);
        }
    }
    for (const Segment& code : elf.segments) {
        if (code.type != PT_LOAD || (code.flags & PF_X) == 0) {
            continue;
        }
        const std::uint64_t code_first = code.offset / page;
        const std::uint64_t code_end = (code.offset + code.filesz + page - 1) / page;
        for (const auto& [offset, size] : non_code) {
            const std::uint64_t first = offset / page;
            const std::uint64_t end = (offset + size + page - 1) / page;
            EXPECT_TRUE(code_end <= first || end <= code_first)
                << "code shares a " << page << "-byte page with headers or data at file offset 0x" << std::hex
                << offset;
        }
    }
}

// A range of whole pages, [first, end) in page numbers.
struct Pages {
    std::uint64_t first;
    std::uint64_t end;

    // The pages that hold any of the bytes [start, start + size).
    static Pages holding(std::uint64_t start, std::uint64_t size)
    {
        return {start / page_size, (start + size + page_size - 1) / page_size};
    }
    [[nodiscard]] bool overlaps(const Pages& other) const { return first < other.end && other.first < end; }
};

std::ostream& operator<<(std::ostream& os, const Pages& pages)
{
    return os << std::hex << "0x" << pages.first * page_size << "-0x" << pages.end * page_size << std::dec;
}

// One line of /proc/<pid>/maps.
struct Mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string perms; // "r-xp" and the like
    std::uint64_t offset = 0;
    std::string path;

    [[nodiscard]] bool writable() const { return perms.at(1) == 'w'; }
    [[nodiscard]] bool executable() const { return perms.at(2) == 'x'; }
};

std::vector<Mapping> parse_maps(const std::string& text)
{
    std::vector<Mapping> maps;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Mapping m;
        char dash = 0;
        std::string device;
        std::string inode;
        fields >> std::hex >> m.start >> dash >> m.end >> m.perms >> m.offset >> device >> inode;
        std::getline(fields >> std::ws, m.path);
        maps.push_back(m);
    }
    return maps;
}

const Mapping* mapping_of(const std::vector<Mapping>& maps, std::uint64_t address)
{
    const auto found =
        std::find_if(maps.begin(), maps.end(), [&](const Mapping& m) { return m.start <= address && address < m.end; });
    return found == maps.end() ? nullptr : &*found;
}

// Runs the program to its exit and returns what /proc shows of it then.
// Throws Unavailable where tracing has no effect.
Child::AtExit at_exit()
{
    Launch launch;
    launch.program = program_path();
    launch.argv = {"hello"};
    launch.stop_at_exit = true;
    Child child(launch);
    Child::AtExit seen = child.at_exit();
    const Outcome outcome = child.wait();
    EXPECT_TRUE(outcome.exited && outcome.status == 0 && outcome.out == "hello") << "the traced run did not greet";
    return seen;
}

// What each page of the loaded image holds, by its address in the process.
struct Layout {
    std::vector<Pages> code;     // executable segments
    std::vector<Pages> non_code; // the ELF and program headers, read-only data, writable data
    std::vector<Pages> relro;    // what the C library makes read-only after relocation
};

// The loader maps the segments at their addresses plus a bias, which is 0
// unless the executable is position-independent; the mapping of its first
// file page tells it.
Layout layout_of(const ElfFile& elf, const std::vector<Mapping>& maps)
{
    const std::string path = std::filesystem::canonical(program_path());
    const auto image =
        std::find_if(maps.begin(), maps.end(), [&](const Mapping& m) { return m.path == path && m.offset == 0; });
    std::uint64_t bias = 0;
    const Segment* first_load = nullptr;
    for (const Segment& segment : elf.segments) {
        if (segment.type == PT_LOAD && (first_load == nullptr || segment.vaddr < first_load->vaddr)) {
            first_load = &segment;
        }
    }
    if (image != maps.end() && first_load != nullptr) {
        bias = image->start - first_load->vaddr / page_size * page_size;
    } else {
        ADD_FAILURE() << "the executable's first page is not mapped";
    }

    Layout layout;
    for (const Segment& segment : elf.segments) {
        const Pages pages = Pages::holding(bias + segment.vaddr, segment.memsz);
        if (segment.type == PT_LOAD) {
            ((segment.flags & PF_X) != 0 ? layout.code : layout.non_code).push_back(pages);
            if (segment.offset == 0) {
                layout.non_code.push_back(Pages::holding(bias + segment.vaddr, elf.headers_size));
            }
        } else if (segment.type == PT_GNU_RELRO) {
            // As the C library protects it: from the page holding its start
            // up to the page boundary that the linker aligns its end to.
            layout.relro.push_back(
                {(bias + segment.vaddr) / page_size, (bias + segment.vaddr + segment.memsz) / page_size});
        }
    }
    return layout;
}

TEST(Executable, ProtectionsAreInForceInTheRunningProcess)
{
    const ElfFile elf = read_elf(program_path());
    ASSERT_FALSE(elf.segments.empty());
    Child::AtExit seen;
    try {
        seen = at_exit();
    } catch (const Unavailable& unavailable) {
        GTEST_SKIP() << unavailable.what();
    }
    if (seen.executable != std::filesystem::canonical(program_path()).string()) {
        GTEST_SKIP() << "the program runs under " << seen.executable << " here: the memory map is the emulator's";
    }
    const std::vector<Mapping> maps = parse_maps(seen.maps);
    ASSERT_FALSE(maps.empty());
    const Layout layout = layout_of(elf, maps);
    ASSERT_FALSE(layout.code.empty()) << "no executable segment";

    for (const Mapping& m : maps) {
        EXPECT_FALSE(m.writable() && m.executable()) << "writable and executable: " << std::hex << m.start;
        if (m.path == "[stack]") {
            EXPECT_FALSE(m.executable()) << "executable stack";
        }
    }

    // Code pages hold nothing but code, so no data can be executed and no
    // code page is ever writable.
    for (const Pages& code : layout.code) {
        for (const Pages& other : layout.non_code) {
            EXPECT_FALSE(code.overlaps(other)) << "code pages " << code << " share a page with " << other;
        }
        for (std::uint64_t page = code.first; page < code.end; ++page) {
            const Mapping* m = mapping_of(maps, page * page_size);
            ASSERT_NE(m, nullptr) << "code page not mapped: " << std::hex << page * page_size;
            EXPECT_EQ(m->perms, "r-xp") << "code page " << std::hex << page * page_size;
        }
    }
    for (const Pages& other : layout.non_code) {
        for (std::uint64_t page = other.first; page < other.end; ++page) {
            const Mapping* m = mapping_of(maps, page * page_size);
            ASSERT_NE(m, nullptr) << "page not mapped: " << std::hex << page * page_size;
            EXPECT_FALSE(m->executable()) << "headers or data executable at " << std::hex << page * page_size;
        }
    }

    // Declared read-only after relocation: read-only by the time it exits.
    for (const Pages& relro : layout.relro) {
        for (std::uint64_t page = relro.first; page < relro.end; ++page) {
            const Mapping* m = mapping_of(maps, page * page_size);
            ASSERT_NE(m, nullptr) << "RELRO page not mapped: " << std::hex << page * page_size;
            EXPECT_EQ(m->perms.substr(0, 3), "r--") << "RELRO page still writable at " << std::hex << page * page_size;
        }
    }
}

} // namespace
} // namespace hello_test
