/*
 * Tests the JSON forms of the records used by jobs: drive briefs, current files, choices, prompts,
 * file entries, drive and source info, and whole job snapshots. Each to_json call must produce an
 * exact compact text with members in a fixed order, so any change to a key name, the member order
 * or the number formatting shows up as a string mismatch. to_json_list wraps the item forms in an
 * array in input order. The snapshot tests also fix the defaults of a fresh JobSnapshot and how
 * non-finite figures are written.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "records/job_forms.hpp"

namespace kestrin {
namespace {

// Builds a DriveBrief in member order: root, letter, label, kind.
DriveBrief brief(std::string root, std::string letter, std::string label, DriveKind kind) {
    return DriveBrief{std::move(root), std::move(letter), std::move(label), kind};
}

TEST(JobForms, SmallRecords) {
    // Each case pairs text already produced by the writers with the exact expected text, so the
    // loop below only compares strings.
    struct Case {
        std::string name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"drive brief", to_json(brief("C:\\", "C", "Local Disk", DriveKind::ssd)),
         R"({"root":"C:\\","letter":"C","label":"Local Disk","kind":"ssd"})"},
        {"share brief", to_json(brief("\\\\srv\\share\\", "", "", DriveKind::network)),
         R"({"root":"\\\\srv\\share\\","letter":"","label":"","kind":"network"})"},
        {"virtual and unknown kinds",
         to_json(brief("V:\\", "V", "", DriveKind::virtual_disk)) +
             to_json(brief("Q:\\", "Q", "", DriveKind::unknown)),
         R"({"root":"V:\\","letter":"V","label":"","kind":"virtual"})"
         R"({"root":"Q:\\","letter":"Q","label":"","kind":"unknown"})"},
        {"current file", to_json(CurrentFile{"Photos\\2020\\a.jpg", 10, 4, true}),
         R"({"name":"Photos\\2020\\a.jpg","size":10,"done":4,"verifying":true})"},
        {"choice without style", to_json(Choice{"skip", "Skip", ""}),
         R"({"id":"skip","label":"Skip","style":""})"},
        {"prompt",
         to_json(
             Prompt{"conflict",
                    "File exists",
                    "Replace \"a.txt\"?\n",
                    {Choice{"overwrite", "Replace", "danger"}, Choice{"skip", "Skip", "primary"}}}),
         R"({"kind":"conflict","title":"File exists","message":"Replace \"a.txt\"?\n",)"
         R"("choices":[{"id":"overwrite","label":"Replace","style":"danger"},)"
         R"({"id":"skip","label":"Skip","style":"primary"}]})"},
        {"prompt without choices", to_json(Prompt{"space", "t", "m", {}}),
         R"({"kind":"space","title":"t","message":"m","choices":[]})"},
        {"file entry without error", to_json(FileEntry{"a.txt", 5, FileState::done, std::nullopt}),
         R"({"name":"a.txt","size":5,"state":"done","error":null})"},
        {"file entry with error",
         to_json(FileEntry{"b.txt", 18446744073709551615u, FileState::failed, "Access is denied."}),
         R"({"name":"b.txt","size":18446744073709551615,"state":"failed",)"
         R"("error":"Access is denied."})"},
        {"file entry with empty error", to_json(FileEntry{"c", 0, FileState::skipped, ""}),
         R"({"name":"c","size":0,"state":"skipped","error":""})"},
        {"drive info",
         to_json(DriveInfo{"C:\\", "C", "Windows", "NTFS", 512110190592u, 100000000000u,
                           DriveKind::nvme, "Samsung SSD 980", true}),
         R"({"root":"C:\\","letter":"C","label":"Windows","fs":"NTFS","total":512110190592,)"
         R"("free":100000000000,"kind":"nvme","model":"Samsung SSD 980","system":true})"},
        {"source info", to_json(SourceInfo{"D:\\Zoë\\", "Zoë", true, true, 300, 2, 200}),
         R"({"path":"D:\\Zoë\\","name":"Zoë","is_dir":true,"exists":true,"size":300,)"
         R"("files":2,"largest":200})"},
        {"missing source", to_json(SourceInfo{"X:\\nope", "nope", false, false, 0, 0, 0}),
         R"({"path":"X:\\nope","name":"nope","is_dir":false,"exists":false,"size":0,)"
         R"("files":0,"largest":0})"},
        {"control characters escaped",
         to_json(Choice{std::string("a\x01\x1f\b\f\r", 6), "/\\", "ü"}),
         "{\"id\":\"a\\u0001\\u001f\\b\\f\\r\",\"label\":\"/\\\\\",\"style\":\"ü\"}"},
        {"lists keep their order",
         to_json_list(std::vector<FileEntry>{{"x", 1, FileState::failed, "e"},
                                             {"y", 2, FileState::pending, std::nullopt}}),
         R"([{"name":"x","size":1,"state":"failed","error":"e"},)"
         R"({"name":"y","size":2,"state":"pending","error":null}])"},
        {"empty list", to_json_list(std::vector<DriveInfo>{}), "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
}

// The expected text records the defaults of a fresh snapshot: op copy, status queued, phase queue,
// zero counters, rates of 0.0, eta -1.0, instant_mode and verify false, prompt null, and empty
// current, errors and hist lists. Only the fields set above differ from these defaults.
TEST(JobForms, SnapshotOfAFreshJob) {
    JobSnapshot j;
    j.id = 1;
    j.origin = "app";
    j.src_label = "report.txt";
    j.src_dir = "C:\\Data";
    j.dest = "D:\\";
    j.src = brief("C:\\", "C", "Local Disk", DriveKind::ssd);
    j.dst = brief("D:\\", "D", "USB Drive", DriveKind::usb);
    j.elapsed = 3.0;
    j.threads = 2;
    EXPECT_EQ(to_json(j),
              R"({"id":1,"op":"copy","status":"queued","phase":"queue","origin":"app",)"
              R"("src_label":"report.txt","src_dir":"C:\\Data","dest":"D:\\",)"
              R"("src":{"root":"C:\\","letter":"C","label":"Local Disk","kind":"ssd"},)"
              R"("dst":{"root":"D:\\","letter":"D","label":"USB Drive","kind":"usb"},)"
              R"("total_bytes":0,"done_bytes":0,"total_files":0,"done_files":0,"failed":0,)"
              R"("skipped":0,"pending":0,"instant":0,"instant_mode":false,"scanned":0,)"
              R"("scanned_bytes":0,"speed":0.0,"peak":0.0,"avg":0.0,"eta":-1.0,"elapsed":3.0,)"
              R"("threads":2,"verify":false,"current":[],"prompt":null,"errors":[],"hist":[]})");
}

TEST(JobForms, SnapshotOfARunningMoveWithPromptErrorsAndSamples) {
    JobSnapshot j;
    j.id = 42;
    j.op = Op::move;
    // status is plain text, so it is written exactly as given, while phase goes through its
    // enumeration name.
    j.status = "paused";
    j.phase = JobPhase::copy;
    j.origin = "paste";
    j.src_label = "a + 2 more";
    j.total_bytes = 3000;
    j.done_bytes = 1500;
    j.total_files = 3;
    j.done_files = 1;
    j.failed = 1;
    j.skipped = 1;
    j.pending = 1;
    j.instant = 2;
    j.instant_mode = true;
    j.scanned = 5;
    j.scanned_bytes = 6000;
    j.speed = 1234.5;
    j.peak = 1e16;
    j.avg = 2.5e-6;
    j.eta = 12.25;
    j.elapsed = 0.1;
    j.threads = 16;
    j.verify = true;
    j.current = {CurrentFile{"a", 10, 10, true}};
    j.prompt = Prompt{"fat32", "Too big", "m", {Choice{"cancel", "Cancel", ""}}};
    j.errors = {"one", "two \"quoted\""};
    // hist holds floats written with the same number format. 1e13 switches to exponent form, while
    // 1e12 is written in full as 1000000000000.0. 0.1f is written as 0.1 rather than the longer
    // expansion of its double value, and NaN and infinity become null.
    j.hist = {1234.5f,
              1e13f,
              1e12f,
              0.0f,
              5e-7f,
              std::numeric_limits<float>::quiet_NaN(),
              std::numeric_limits<float>::infinity(),
              0.1f};
    // Drive briefs left unset are written with empty strings and kind unknown. The prompt nests as
    // an object holding its choices array, and quotes inside error strings are escaped.
    EXPECT_EQ(to_json(j),
              R"({"id":42,"op":"move","status":"paused","phase":"copy","origin":"paste",)"
              R"("src_label":"a + 2 more","src_dir":"","dest":"",)"
              R"("src":{"root":"","letter":"","label":"","kind":"unknown"},)"
              R"("dst":{"root":"","letter":"","label":"","kind":"unknown"},)"
              R"("total_bytes":3000,"done_bytes":1500,"total_files":3,"done_files":1,"failed":1,)"
              R"("skipped":1,"pending":1,"instant":2,"instant_mode":true,"scanned":5,)"
              R"("scanned_bytes":6000,"speed":1234.5,"peak":1e+16,"avg":2.5e-6,"eta":12.25,)"
              R"("elapsed":0.1,"threads":16,"verify":true,)"
              R"("current":[{"name":"a","size":10,"done":10,"verifying":true}],)"
              R"("prompt":{"kind":"fat32","title":"Too big","message":"m",)"
              R"("choices":[{"id":"cancel","label":"Cancel","style":""}]},)"
              R"("errors":["one","two \"quoted\""],)"
              R"("hist":[1234.5,1e+13,1000000000000.0,0.0,5e-7,null,null,0.1]})");
}

// Here non-finite figures become null, unlike the history writer, which writes 0.0. peak keeps its
// default and is still written as 0.0.
TEST(JobForms, NonFiniteSnapshotFiguresAreNull) {
    JobSnapshot j;
    j.speed = std::numeric_limits<double>::infinity();
    j.avg = std::numeric_limits<double>::quiet_NaN();
    const std::string text = to_json(j);
    EXPECT_NE(text.find(R"("speed":null,"peak":0.0,"avg":null,)"), std::string::npos) << text;
}

} // namespace
} // namespace kestrin
