// A scratch folder per test, removed afterwards, with small file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace zorvane_test {

// Creates a randomly named folder under the system's temporary directory and deletes it with its
// contents on destruction. Tests write input into it and check results with read_bytes, using
// plain streams throughout.
class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path()
            / ("zv-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
        // Readable by everyone, so an unprivileged helper process can reach the files.
        std::filesystem::permissions(m_path, std::filesystem::perms(0755));
    }
    ~TempDir()
    {
        // The error_code overload reports failure without throwing, as an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would delete the folder while the other object still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        const std::string p = file(name);
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }

private:
    std::filesystem::path m_path;
};

inline std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    // A file that cannot be opened yields an empty vector, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

} // namespace zorvane_test
