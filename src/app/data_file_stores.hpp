/*
 * Gives the core its AppStores interface for saving and rereading settings and history, without
 * owning the file system or system objects it works through.
 */
#pragma once
// The core's two files in the per-user data folder.
#include "app/app_stores.hpp"
#include "sys/file_system.hpp"
#include "sys/system.hpp"

namespace kestrin {

class DataFileStores final : public AppStores {
public:
    DataFileStores(const FileSystem& fs, const System& system) : fs_(fs), system_(system) {}

    void write_settings(const Settings& settings) override;
    [[nodiscard]] SettingsLoad reread_settings() override;
    void write_history(const History& history) override;
    [[nodiscard]] HistoryLoad reread_history() override;

private:
    // These are held as references, not copies, so both objects given to the constructor must
    // outlive this store.
    const FileSystem& fs_;
    const System& system_;
};

} // namespace kestrin
