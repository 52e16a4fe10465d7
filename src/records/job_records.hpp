#pragma once
// A job as the page sees it, with its parts, and one line of a job's file list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/drive_records.hpp"
#include "records/enums.hpp"
#include "records/job_enums.hpp"

namespace kestrin {

// One answer button of a prompt.
struct Choice {
    std::string id;    // sent back with the answer
    std::string label; // button text
    std::string style; // "primary", "danger" or empty

    friend bool operator==(const Choice&, const Choice&) = default;
};

// A question a job waits on.
struct Prompt {
    std::string kind; // "space", "fat32" or "conflict"
    std::string title;
    std::string message;
    std::vector<Choice> choices; // in the order shown

    friend bool operator==(const Prompt&, const Prompt&) = default;
};

// A file in flight.
struct CurrentFile {
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t done = 0; // never above size
    bool verifying = false;

    friend bool operator==(const CurrentFile&, const CurrentFile&) = default;
};

// One line of a job's file list.
struct FileEntry {
    std::string name;
    std::uint64_t size = 0;
    FileState state = FileState::pending;
    std::optional<std::string> error;

    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct JobSnapshot {
    std::uint64_t id = 0;
    Op op = Op::copy;
    std::string status = "queued"; // a JobStatus name, or "paused"
    JobPhase phase = JobPhase::queue;
    std::string origin; // "app", "paste" or "menu"
    std::string src_label;
    std::string src_dir;
    std::string dest;
    DriveBrief src;
    DriveBrief dst;
    std::uint64_t total_bytes = 0;
    std::uint64_t done_bytes = 0;
    std::uint64_t total_files = 0;
    std::uint64_t done_files = 0;
    std::uint64_t failed = 0;
    std::uint64_t skipped = 0;
    std::uint64_t pending = 0;
    std::uint64_t instant = 0;
    bool instant_mode = false;
    std::uint64_t scanned = 0;
    std::uint64_t scanned_bytes = 0;
    double speed = 0.0;
    double peak = 0.0;
    double avg = 0.0;
    double eta = -1.0;
    double elapsed = 0.0;
    std::uint64_t threads = 0;
    bool verify = false;
    std::vector<CurrentFile> current; // at most 6
    std::optional<Prompt> prompt;
    std::vector<std::string> errors;
    std::vector<float> hist; // speed samples, oldest first

    friend bool operator==(const JobSnapshot&, const JobSnapshot&) = default;
};

} // namespace kestrin
