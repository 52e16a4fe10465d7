/*
 * Writes each page-facing record as a JSON object with a fixed key order. Inside JobSnapshot it
 * nests the two drive chips, the files in flight and the prompt with its choices. Enum fields are
 * written as their names, and empty optionals are written as null, so every key is always present.
 */
#include "records/job_forms.hpp"

namespace kestrin {

void write_json(json::Writer& w, const DriveBrief& d) {
    w.begin_object();
    w.key("root").string(d.root);
    w.key("letter").string(d.letter);
    w.key("label").string(d.label);
    // Kinds go out by name, so DriveKind::virtual_disk appears as "virtual".
    w.key("kind").string(drive_kind_name(d.kind));
    w.end_object();
}

void write_json(json::Writer& w, const CurrentFile& f) {
    w.begin_object();
    w.key("name").string(f.name);
    w.key("size").u64(f.size);
    w.key("done").u64(f.done);
    w.key("verifying").boolean(f.verifying);
    w.end_object();
}

void write_json(json::Writer& w, const Choice& c) {
    w.begin_object();
    w.key("id").string(c.id);
    w.key("label").string(c.label);
    w.key("style").string(c.style);
    w.end_object();
}

void write_json(json::Writer& w, const Prompt& p) {
    w.begin_object();
    w.key("kind").string(p.kind);
    w.key("title").string(p.title);
    w.key("message").string(p.message);
    // The key is written first, and write_json_list then supplies the array as its value.
    w.key("choices");
    write_json_list(w, p.choices);
    w.end_object();
}

void write_json(json::Writer& w, const JobSnapshot& j) {
    w.begin_object();
    w.key("id").u64(j.id);
    w.key("op").string(op_name(j.op));
    // Status is already text and is written as is, which lets "paused" through. Phase, in
    // contrast, is converted from the enum.
    w.key("status").string(j.status);
    w.key("phase").string(job_phase_name(j.phase));
    w.key("origin").string(j.origin);
    w.key("src_label").string(j.src_label);
    w.key("src_dir").string(j.src_dir);
    w.key("dest").string(j.dest);
    w.key("src");
    write_json(w, j.src);
    w.key("dst");
    write_json(w, j.dst);
    w.key("total_bytes").u64(j.total_bytes);
    w.key("done_bytes").u64(j.done_bytes);
    w.key("total_files").u64(j.total_files);
    w.key("done_files").u64(j.done_files);
    w.key("failed").u64(j.failed);
    w.key("skipped").u64(j.skipped);
    w.key("pending").u64(j.pending);
    w.key("instant").u64(j.instant);
    w.key("instant_mode").boolean(j.instant_mode);
    w.key("scanned").u64(j.scanned);
    w.key("scanned_bytes").u64(j.scanned_bytes);
    w.key("speed").f64(j.speed);
    w.key("peak").f64(j.peak);
    w.key("avg").f64(j.avg);
    // eta keeps its -1.0 default when the job never set it.
    w.key("eta").f64(j.eta);
    w.key("elapsed").f64(j.elapsed);
    w.key("threads").u64(j.threads);
    w.key("verify").boolean(j.verify);
    w.key("current");
    write_json_list(w, j.current);
    w.key("prompt");
    // An absent prompt is written as null rather than left out, which keeps the key set fixed.
    if (j.prompt) {
        write_json(w, *j.prompt);
    } else {
        w.null();
    }
    w.key("errors").begin_array();
    for (const std::string& e : j.errors) {
        w.string(e);
    }
    w.end_array();
    w.key("hist").begin_array();
    // The samples are floats and are written with f32, oldest first as stored.
    for (const float sample : j.hist) {
        w.f32(sample);
    }
    w.end_array();
    w.end_object();
}

void write_json(json::Writer& w, const FileEntry& f) {
    w.begin_object();
    w.key("name").string(f.name);
    w.key("size").u64(f.size);
    w.key("state").string(file_state_name(f.state));
    w.key("error");
    // No error gives null, so the "error" key is still present.
    if (f.error) {
        w.string(*f.error);
    } else {
        w.null();
    }
    w.end_object();
}

void write_json(json::Writer& w, const DriveInfo& d) {
    w.begin_object();
    w.key("root").string(d.root);
    w.key("letter").string(d.letter);
    w.key("label").string(d.label);
    w.key("fs").string(d.fs);
    w.key("total").u64(d.total);
    w.key("free").u64(d.free);
    // Same name mapping as the drive chip, so both forms spell every kind alike.
    w.key("kind").string(drive_kind_name(d.kind));
    w.key("model").string(d.model);
    w.key("system").boolean(d.system);
    w.end_object();
}

void write_json(json::Writer& w, const SourceInfo& s) {
    w.begin_object();
    w.key("path").string(s.path);
    w.key("name").string(s.name);
    w.key("is_dir").boolean(s.is_dir);
    w.key("exists").boolean(s.exists);
    w.key("size").u64(s.size);
    w.key("files").u64(s.files);
    w.key("largest").u64(s.largest);
    w.end_object();
}

} // namespace kestrin
