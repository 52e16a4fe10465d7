/*
 * Implements the four AppStores calls by handing each one to the records layer's free function of
 * the same name. Each call passes along the borrowed file system and system objects.
 */
#include "app/data_file_stores.hpp"

#include "records/data_files.hpp"

namespace kestrin {

void DataFileStores::write_settings(const Settings& settings) {
    kestrin::write_settings(fs_, system_, settings);
}

SettingsLoad DataFileStores::reread_settings() {
    return kestrin::reread_settings(fs_, system_);
}

void DataFileStores::write_history(const History& history) {
    kestrin::write_history(fs_, system_, history);
}

HistoryLoad DataFileStores::reread_history() {
    return kestrin::reread_history(fs_, system_);
}

} // namespace kestrin
