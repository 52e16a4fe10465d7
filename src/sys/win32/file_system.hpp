#pragma once
// The Win32 file system (see backend.hpp for the process's instance).
#include <string_view>

#include "sys/file_system.hpp"
#include "sys/win32/handles.hpp"

namespace kestrin::win32 {

// Opens an existing file for reading the way read_file does: every other program may read,
// write, rename or delete it meanwhile. Each launch reads the settings and history files
// this way before it hands over to the running program, so such a read must stand in no
// one's way. None on failure (GetLastError tells why); a path holding a NUL is refused.
[[nodiscard]] UniqueHandle open_shared_read(std::string_view path);

class Win32FileSystem final : public FileSystem {
public:
    [[nodiscard]] SysResult<std::uint32_t> attributes(std::string_view path) const override;
    [[nodiscard]] SysResult<FileStat> stat(std::string_view path,
                                           LinkMode mode = LinkMode::follow) const override;
    [[nodiscard]] SysResult<FolderListing> list_folder(std::string_view path) const override;
    [[nodiscard]] SysResult<DirEntry> find_entry(std::string_view path) const override;
    [[nodiscard]] std::uint32_t create_folder(std::string_view path) const override;
    [[nodiscard]] SysResult<std::string> read_file(std::string_view path) const override;
    [[nodiscard]] std::uint32_t write_file(std::string_view path, std::string_view data,
                                           bool flush_to_disk) const override;
    [[nodiscard]] std::uint32_t move_file(std::string_view from, std::string_view to,
                                          std::uint32_t flags) const override;
    [[nodiscard]] std::uint32_t delete_file(std::string_view path) const override;
    [[nodiscard]] std::uint32_t remove_folder(std::string_view path) const override;
    [[nodiscard]] std::uint32_t set_attributes(std::string_view path,
                                               std::uint32_t attributes) const override;
    [[nodiscard]] std::uint32_t copy_file(std::string_view from, std::string_view to,
                                          std::uint32_t flags,
                                          const CopyProgress& progress) const override;
    [[nodiscard]] SysResult<std::unique_ptr<FileReader>>
    open_read(std::string_view path) const override;
    [[nodiscard]] SysResult<std::string> full_path(std::string_view path) const override;
};

} // namespace kestrin::win32
