/*
 * Provides a FileSystem that passes each call, with its arguments unchanged, to a wrapped
 * FileSystem and returns that one's result. A test derives from it and overrides only the calls it
 * means to alter or observe. An override can still delegate through the protected inner_
 * reference. The wrapper holds a reference only and does not own the wrapped file system, which
 * must outlive it.
 */
#pragma once
// A file system that hands every call to another one. A test derives from it and overrides
// only the calls it changes.
#include <memory>
#include <string>
#include <string_view>

#include "sys/file_system.hpp"

namespace kestrin::test {

class ForwardingFileSystem : public FileSystem {
public:
    // Only a reference is kept, so a temporary passed here would leave inner_ dangling once the
    // full expression ends.
    explicit ForwardingFileSystem(const FileSystem& inner) : inner_(inner) {}

    SysResult<std::uint32_t> attributes(std::string_view p) const override {
        return inner_.attributes(p);
    }
    SysResult<FileStat> stat(std::string_view p, LinkMode m) const override {
        return inner_.stat(p, m);
    }
    SysResult<FolderListing> list_folder(std::string_view p) const override {
        return inner_.list_folder(p);
    }
    SysResult<DirEntry> find_entry(std::string_view p) const override {
        return inner_.find_entry(p);
    }
    std::uint32_t create_folder(std::string_view p) const override {
        return inner_.create_folder(p);
    }
    SysResult<std::string> read_file(std::string_view p) const override {
        return inner_.read_file(p);
    }
    std::uint32_t write_file(std::string_view p, std::string_view d, bool f) const override {
        return inner_.write_file(p, d, f);
    }
    std::uint32_t move_file(std::string_view a, std::string_view b,
                            std::uint32_t flags) const override {
        return inner_.move_file(a, b, flags);
    }
    std::uint32_t delete_file(std::string_view p) const override { return inner_.delete_file(p); }
    std::uint32_t remove_folder(std::string_view p) const override {
        return inner_.remove_folder(p);
    }
    std::uint32_t set_attributes(std::string_view p, std::uint32_t a) const override {
        return inner_.set_attributes(p, a);
    }
    std::uint32_t copy_file(std::string_view a, std::string_view b, std::uint32_t flags,
                            const CopyProgress& progress) const override {
        return inner_.copy_file(a, b, flags, progress);
    }
    SysResult<std::unique_ptr<FileReader>> open_read(std::string_view p) const override {
        return inner_.open_read(p);
    }
    SysResult<std::string> full_path(std::string_view p) const override {
        return inner_.full_path(p);
    }

protected:
    // Protected so that an override can call the wrapped implementation around its own change, for
    // example failing one path and forwarding all others.
    const FileSystem& inner_;
};

} // namespace kestrin::test
