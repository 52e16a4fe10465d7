#pragma once
// The JSON forms in which the page sees jobs, file lists, drives and inspected sources. They
// are compact, keys in declared order, every key present (an absent optional is null). These
// records are only ever written.
#include <string>
#include <vector>

#include "records/drive_records.hpp"
#include "records/job_records.hpp"
#include "json/writer.hpp"

namespace kestrin {

void write_json(json::Writer& w, const DriveBrief& d);
void write_json(json::Writer& w, const CurrentFile& f);
void write_json(json::Writer& w, const Choice& c);
void write_json(json::Writer& w, const Prompt& p);
void write_json(json::Writer& w, const JobSnapshot& j);
void write_json(json::Writer& w, const FileEntry& f);
void write_json(json::Writer& w, const DriveInfo& d);
void write_json(json::Writer& w, const SourceInfo& s);

// A list of records as one JSON array, in the list's order.
template <class T> void write_json_list(json::Writer& w, const std::vector<T>& records) {
    w.begin_array();
    for (const T& r : records) {
        write_json(w, r);
    }
    w.end_array();
}

// One record, or a list of them, as compact text.
template <class T> [[nodiscard]] std::string to_json(const T& record) {
    json::Writer w(json::Style::Compact);
    write_json(w, record);
    return w.take();
}

template <class T> [[nodiscard]] std::string to_json_list(const std::vector<T>& records) {
    json::Writer w(json::Style::Compact);
    write_json_list(w, records);
    return w.take();
}

} // namespace kestrin
