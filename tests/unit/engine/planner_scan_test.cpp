/*
 * Tests the planner's naming helpers and scan_sources, which walks each source of a job and builds
 * its plan. The plan holds a PlanEntry per file (source, target, shown name, size, flags), the
 * folders to create and the folders walked, while problems are recorded as errors on the job.
 * ScanFixture builds the job with make_job and scans it against the fixture's fake host, whose
 * file system and volumes each test fills first. Cases cover copies into the source's own folder,
 * drive and share roots, walk order, links, per-source problems, destination checks, whole-source
 * renames on moves, name clashes within one plan, and cancel versus pause.
 */
#include "engine/planner_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/planner_names.hpp"
#include "engine_fixture.hpp"

namespace kestrin {
namespace {

using test::EngineFixture;
using test::FakeDrive;
using test::FsOp;

// Keeps the scanned job so that a test can read its errors, counters, status and phase after
// scan_sources returns.
struct ScanFixture : EngineFixture {
    JobPtr job;

    ScanResult scan(Op op, std::vector<std::string> sources, std::string dest) {
        job = make_job(op, std::move(sources), std::move(dest));
        return scan_sources(*job, host);
    }

    // Both helpers flatten the plan's entries in plan order, so a whole plan can be compared in
    // one assertion.
    static std::vector<std::string> dsts(const ScanResult& r) {
        std::vector<std::string> out;
        for (const PlanEntry& e : r.output.entries) {
            out.push_back(e.dst);
        }
        return out;
    }
    static std::vector<std::string> names(const ScanResult& r) {
        std::vector<std::string> out;
        for (const PlanEntry& e : r.output.entries) {
            out.push_back(e.name);
        }
        return out;
    }
};

// split_name cuts at the last dot. A dot at the start alone is no extension (.profile, ..), a
// trailing dot is itself the extension (a.), and folders never get one (Photos.2020).
TEST(PlannerNames, SplitName) {
    struct Case {
        const char* name;
        bool folder;
        const char* stem;
        const char* ext;
    };
    const Case cases[] = {
        {"a.txt", false, "a", ".txt"}, {"x.tar.gz", false, "x.tar", ".gz"},
        {"a.", false, "a", "."},       {".profile", false, ".profile", ""},
        {"..", false, "..", ""},       {"notes", false, "notes", ""},
        {".a.b", false, ".a", ".b"},   {"Photos.2020", true, "Photos.2020", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [stem, ext] = split_name(c.name, c.folder);
        EXPECT_EQ(stem, c.stem);
        EXPECT_EQ(ext, c.ext);
    }
}

// What the numbering of a name the planner made up goes on from.
TEST(PlannerNames, NumberingBase) {
    struct Case {
        const char* name;
        const char* base;
    };
    // Only a final " (digits)" at the end of the stem is removed, and only when text precedes it,
    // so x (3) (2).txt loses just "(2)". x(2), (), (2a) and a bare " (2)" stay whole. The stem
    // comes from a file split, so x.a (2) has the extension ".a (2)" and no number ending its
    // stem.
    const Case cases[] = {
        {"x (2).txt", "x.txt"},
        {"x (12).txt", "x.txt"},
        {"x (3) (2).txt", "x (3).txt"},
        {"notes (2)", "notes"},
        {".profile (2)", ".profile"},
        {"a (2).", "a."},
        {"a - Copy.txt", "a - Copy.txt"},
        {"a - Copy (3).txt", "a - Copy.txt"},
        {"x.txt", "x.txt"},
        {"x(2).txt", "x(2).txt"},
        {"x ().txt", "x ().txt"},
        {"x (2a).txt", "x (2a).txt"},
        {" (2).txt", " (2).txt"},
        {"x.a (2)", "x.a (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(numbering_base(c.name), c.base);
    }
}

// A copy into its own folder gets " - Copy" before the extension, then " (n)" counting from 2 past
// names already in that folder. Folders and dot files take the suffix at the end of the name.
TEST(PlannerScan, CopiesIntoTheSourcesOwnFolderGetNewNames) {
    struct Case {
        const char* what;
        std::vector<std::string> existing; // files already in C:\x
        std::string source;
        bool folder;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"first copy", {}, "a.txt", false, "a - Copy.txt"},
        {"second copy", {"a - Copy.txt"}, "a.txt", false, "a - Copy (2).txt"},
        {"third copy", {"a - Copy.txt", "a - Copy (2).txt"}, "a.txt", false, "a - Copy (3).txt"},
        {"folder", {}, "Photos", true, "Photos - Copy"},
        {"dot file", {}, ".profile", false, ".profile - Copy"},
        {"no extension", {}, "notes", false, "notes - Copy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanFixture f;
        for (const std::string& e : c.existing) {
            f.fs.add_file("C:\\x\\" + e, "old");
        }
        // A folder source gets a file inside it, so that the plan has an entry under the new name
        // as well as a folder to create.
        if (c.folder) {
            f.fs.add_file("C:\\x\\" + c.source + "\\in.txt", "in");
        } else {
            f.fs.add_file("C:\\x\\" + c.source, "data");
        }
        const ScanResult r = f.scan(Op::copy, {"C:\\x\\" + c.source}, "C:\\x");
        ASSERT_EQ(r.status, PlanStatus::proceed);
        ASSERT_EQ(r.output.entries.size(), 1u);
        const PlanEntry& e = r.output.entries[0];
        if (c.folder) {
            EXPECT_EQ(e.dst, "C:\\x\\" + c.expected + "\\in.txt");
            EXPECT_EQ(e.name, c.expected + "\\in.txt");
            // The renamed folder's target is the only folder to create.
            EXPECT_EQ(r.output.create_dirs, std::vector<std::string>{"C:\\x\\" + c.expected});
        } else {
            EXPECT_EQ(e.dst, "C:\\x\\" + c.expected);
            EXPECT_EQ(e.name, c.expected);
        }
        EXPECT_FALSE(e.cross_volume);
    }
}

// A drive root has no last component, so its entries are placed under "Drive D". The scanned
// counters give two files and 1 + 2 = 3 bytes.
TEST(PlannerScan, DriveRootSourceIsNamedAfterItsLetter) {
    ScanFixture f;
    f.fs.add_file("D:\\f.txt", "1");
    f.fs.add_file("D:\\sub\\g.txt", "22");
    const ScanResult r = f.scan(Op::copy, {"D:\\"}, "E:\\backup");
    ASSERT_EQ(r.status, PlanStatus::proceed);
    EXPECT_EQ(ScanFixture::names(r),
              (std::vector<std::string>{"Drive D\\f.txt", "Drive D\\sub\\g.txt"}));
    EXPECT_EQ(ScanFixture::dsts(r), (std::vector<std::string>{"E:\\backup\\Drive D\\f.txt",
                                                              "E:\\backup\\Drive D\\sub\\g.txt"}));
    EXPECT_TRUE(r.output.entries[0].cross_volume);
    EXPECT_EQ(f.job->scanned.load(), 2u);
    EXPECT_EQ(f.job->scanned_bytes.load(), 3u);
}

// The share must be registered as a remote drive in the fake volumes. Its root is named from
// server and share joined by a space.
TEST(PlannerScan, ShareRootSourceGivesASingleName) {
    ScanFixture f;
    FakeDrive share;
    share.root = "\\\\srv\\share\\";
    share.type = drive_type::remote;
    f.volumes.add_drive(share);
    f.fs.add_file("\\\\srv\\share\\f.txt", "1");
    const ScanResult r = f.scan(Op::copy, {"\\\\srv\\share\\"}, "E:\\backup");
    ASSERT_EQ(r.status, PlanStatus::proceed);
    EXPECT_EQ(ScanFixture::dsts(r), std::vector<std::string>{"E:\\backup\\Drive srv share\\f.txt"});
}

// Within a folder, files come first by name, then subfolders in reverse name order, each walked
// fully before the next, so two comes before one. Empty folders still appear in create_dirs and
// walked_dirs, each folder before its contents. During the scan the job is set to status scanning
// and phase scan.
TEST(PlannerScan, WalkListsFilesBeforeSubfoldersAndTheLastSubfolderFirst) {
    ScanFixture f;
    f.fs.add_file("C:\\S\\a.txt", "a");
    f.fs.add_file("C:\\S\\one\\b.txt", "b");
    f.fs.add_file("C:\\S\\two\\c.txt", "c");
    f.fs.add_file("C:\\S\\z.txt", "z");
    f.fs.add_folder("C:\\S\\two\\empty");
    const ScanResult r = f.scan(Op::copy, {"C:\\S"}, "D:\\T");
    ASSERT_EQ(r.status, PlanStatus::proceed);
    // Listing order of the fake is by name; files of a folder come before its subfolders.
    EXPECT_EQ(ScanFixture::names(r),
              (std::vector<std::string>{"S\\a.txt", "S\\z.txt", "S\\two\\c.txt", "S\\one\\b.txt"}));
    EXPECT_EQ(r.output.create_dirs,
              (std::vector<std::string>{"D:\\T\\S", "D:\\T\\S\\two", "D:\\T\\S\\two\\empty",
                                        "D:\\T\\S\\one"}));
    EXPECT_EQ(r.output.walked_dirs,
              (std::vector<std::string>{"C:\\S", "C:\\S\\two", "C:\\S\\two\\empty", "C:\\S\\one"}));
    EXPECT_EQ(job_status(*f.job), JobStatus::scanning);
    EXPECT_EQ(job_phase(*f.job), JobPhase::scan);
}

// Each junction or directory symlink inside a walk adds one error, in name order, and no entries.
// A file link is planned as a file with its target's size.
TEST(PlannerScan, LinkedFoldersAreReportedAndNotEntered) {
    ScanFixture f;
    f.fs.add_file("C:\\S\\a.txt", "a");
    f.fs.add_file("C:\\Other\\secret.txt", "s");
    f.fs.add_file("C:\\Other\\big.bin", std::string(1000, 'x'));
    f.fs.add_folder_link("C:\\S\\junction", "C:\\Other");
    f.fs.add_folder_link("C:\\S\\dirlink", "C:\\Other", reparse_tag::symlink);
    f.fs.add_file_link("C:\\S\\filelink", "C:\\Other\\big.bin");
    const ScanResult r = f.scan(Op::copy, {"C:\\S"}, "D:\\T");
    ASSERT_EQ(r.status, PlanStatus::proceed);
    EXPECT_EQ(ScanFixture::names(r), (std::vector<std::string>{"S\\a.txt", "S\\filelink"}));
    EXPECT_EQ(r.output.entries[1].size, 1000u); // the size of the file it points to
    EXPECT_EQ(job_errors(*f.job),
              (std::vector<std::string>{"Skipped linked folder C:\\S\\dirlink",
                                        "Skipped linked folder C:\\S\\junction"}));
}

// A link named directly as a source is followed, and its entries use the link's own name.
TEST(PlannerScan, ALinkToAFolderGivenAsTheSourceIsWalked) {
    ScanFixture f;
    f.fs.add_file("C:\\Other\\x.txt", "x");
    f.fs.add_folder_link("C:\\Link", "C:\\Other", reparse_tag::symlink);
    const ScanResult r = f.scan(Op::copy, {"C:\\Link"}, "D:\\T");
    EXPECT_EQ(ScanFixture::names(r), std::vector<std::string>{"Link\\x.txt"});
}

// Each bad source adds one error and the scan still returns proceed with the rest. C:\A contains
// the destination C:\A\B, C:\missing.txt does not exist, and C:\Locked cannot be listed. OS
// failures are shown as the system message followed by the code.
TEST(PlannerScan, ProblemsWithSourcesAreReportedAndTheOthersGoOn) {
    ScanFixture f;
    f.fs.add_file("C:\\A\\B\\f.txt", "f");
    f.fs.add_file("C:\\ok.txt", "ok");
    f.fs.add_file("C:\\Locked\\in.txt", "in");
    f.fs.fail(FsOp::list_folder, "C:\\Locked", win_error::access_denied);
    const ScanResult r =
        f.scan(Op::copy, {"C:\\A", "C:\\missing.txt", "C:\\ok.txt", "C:\\Locked"}, "C:\\A\\B");
    ASSERT_EQ(r.status, PlanStatus::proceed);
    EXPECT_EQ(ScanFixture::dsts(r), std::vector<std::string>{"C:\\A\\B\\ok.txt"});
    EXPECT_EQ(job_errors(*f.job),
              (std::vector<std::string>{
                  "Can't copy \"A\" into itself",
                  "C:\\missing.txt: The system cannot find the file specified. (os error 2)",
                  "Can't read folder C:\\Locked: Access is denied. (os error 5)"}));
    // The unreadable folder is still created and walked.
    EXPECT_EQ(r.output.create_dirs, std::vector<std::string>{"C:\\A\\B\\Locked"});

    // Moving a folder into itself is refused with the same message, using the operation's verb.
    ScanFixture g;
    g.fs.add_file("C:\\A\\f.txt", "f");
    g.scan(Op::move, {"C:\\A"}, "C:\\A");
    EXPECT_EQ(job_errors(*g.job), std::vector<std::string>{"Can't move \"A\" into itself"});
}

// A missing chain of destination folders is created during the scan. An existing file as
// destination is an error that leaves the job queued. A failed creation reports the OS message,
// and a destination typed with '/' and '..' is resolved first.
TEST(PlannerScan, Destination) {
    {
        ScanFixture f;
        f.fs.add_file("C:\\a.txt", "a");
        const ScanResult r = f.scan(Op::copy, {"C:\\a.txt"}, "D:\\new\\deep\\dest");
        EXPECT_EQ(r.status, PlanStatus::proceed);
        EXPECT_TRUE(f.fs.is_folder_at("D:\\new\\deep\\dest"));
    }
    {
        ScanFixture f;
        f.fs.add_file("D:\\file", "x");
        const ScanResult r = f.scan(Op::copy, {"C:\\a.txt"}, "D:\\file");
        EXPECT_EQ(r.status, PlanStatus::error);
        EXPECT_EQ(r.error, "The destination is not a folder");
        EXPECT_EQ(job_status(*f.job), JobStatus::queued);
        EXPECT_EQ(job_phase(*f.job), JobPhase::queue);
    }
    {
        ScanFixture f;
        f.fs.fail(FsOp::create_folder, "D:\\new", win_error::access_denied);
        const ScanResult r = f.scan(Op::copy, {"C:\\a.txt"}, "D:\\new");
        EXPECT_EQ(r.status, PlanStatus::error);
        EXPECT_EQ(r.error, "Can't create the destination folder: Access is denied. (os error 5)");
    }
    {
        // A destination typed with '/' and ".." is usable.
        ScanFixture f;
        f.fs.add_file("C:\\a.txt", "a");
        f.fs.add_folder("D:\\dest");
        const ScanResult r = f.scan(Op::copy, {"C:/a.txt"}, "D:/dest/sub/..");
        ASSERT_EQ(r.status, PlanStatus::proceed);
        EXPECT_EQ(ScanFixture::dsts(r), std::vector<std::string>{"D:\\dest\\a.txt"});
    }
}

// A move on one volume is first tried as a single rename of the whole source. Success adds one to
// instant and leaves no entries. A folder already at the target, a failed rename or a different
// volume falls back to listing files.
TEST(PlannerScan, MovesOnOneVolumeRenameWholeSources) {
    {
        ScanFixture f;
        f.fs.add_file("C:\\x\\a.txt", "a");
        const ScanResult r = f.scan(Op::move, {"C:\\x\\a.txt"}, "C:\\x");
        EXPECT_TRUE(r.output.entries.empty()); // already there: nothing, no message
        EXPECT_TRUE(job_errors(*f.job).empty());
        EXPECT_TRUE(f.fs.exists("C:\\x\\a.txt"));
    }
    {
        ScanFixture f;
        f.fs.add_file("C:\\S\\in\\f.txt", "f");
        f.fs.add_folder("C:\\T");
        const ScanResult r = f.scan(Op::move, {"C:\\S"}, "C:\\T");
        EXPECT_TRUE(r.output.entries.empty());
        EXPECT_EQ(f.job->instant.load(), 1u);
        // The rename carried the whole tree, file contents included.
        EXPECT_EQ(f.fs.content("C:\\T\\S\\in\\f.txt"), "f");
        EXPECT_FALSE(f.fs.exists("C:\\S"));
    }
    {
        // A folder of that name exists: listed file by file, all on one volume.
        ScanFixture f;
        f.fs.add_file("C:\\S\\f.txt", "f");
        f.fs.add_folder("C:\\T\\S");
        const ScanResult r = f.scan(Op::move, {"C:\\S"}, "C:\\T");
        EXPECT_EQ(ScanFixture::dsts(r), std::vector<std::string>{"C:\\T\\S\\f.txt"});
        EXPECT_FALSE(r.output.entries[0].cross_volume);
        EXPECT_EQ(f.job->instant.load(), 0u);
    }
    {
        // The rename fails: listed file by file.
        ScanFixture f;
        f.fs.add_file("C:\\S\\f.txt", "f");
        f.fs.add_folder("C:\\T");
        // Makes the rename of the whole source fail.
        f.fs.fail(FsOp::move_file, "C:\\S", win_error::access_denied);
        const ScanResult r = f.scan(Op::move, {"C:\\S"}, "C:\\T");
        EXPECT_EQ(ScanFixture::dsts(r), std::vector<std::string>{"C:\\T\\S\\f.txt"});
        EXPECT_FALSE(r.output.entries[0].cross_volume);
    }
    {
        // Another volume: never renamed whole.
        ScanFixture f;
        f.fs.add_file("D:\\S\\f.txt", "f");
        f.fs.add_folder("C:\\T");
        const ScanResult r = f.scan(Op::move, {"D:\\S"}, "C:\\T");
        EXPECT_EQ(f.job->instant.load(), 0u);
        ASSERT_EQ(r.output.entries.size(), 1u);
        EXPECT_TRUE(r.output.entries[0].cross_volume);
    }
}

// Target names within one plan must differ, comparing without case. A later clash gets " (n)"
// counting from 2, skipping names already planned or already on disk.
TEST(PlannerScan, NoTwoFilesOfOneJobShareATarget) {
    {
        // Two a.txt from different folders into one destination.
        ScanFixture f;
        f.fs.add_file("C:\\x\\a.txt", "from x");
        f.fs.add_file("D:\\y\\a.txt", "from y");
        const ScanResult r = f.scan(Op::move, {"C:\\x\\a.txt", "D:\\y\\a.txt"}, "E:\\dst");
        EXPECT_EQ(ScanFixture::dsts(r),
                  (std::vector<std::string>{"E:\\dst\\a.txt", "E:\\dst\\a (2).txt"}));
        EXPECT_EQ(ScanFixture::names(r), (std::vector<std::string>{"a.txt", "a (2).txt"}));
    }
    {
        // A new name for a duplicate never meets a real file of the same plan or the disk.
        ScanFixture f;
        f.fs.add_file("C:\\x\\a.txt", "1");
        f.fs.add_file("C:\\y\\a.txt", "2");
        f.fs.add_file("C:\\z\\a (2).txt", "3");
        f.fs.add_file("E:\\dst\\a (3).txt", "already there");
        // x's a.txt keeps a.txt and z's a (2).txt keeps its name. y's a.txt cannot take a (2)
        // (planned) or a (3) (on disk), so it gets a (4).
        const ScanResult r =
            f.scan(Op::copy, {"C:\\x\\a.txt", "C:\\z\\a (2).txt", "C:\\y\\a.txt"}, "E:\\dst");
        EXPECT_EQ(ScanFixture::dsts(r),
                  (std::vector<std::string>{"E:\\dst\\a.txt", "E:\\dst\\a (2).txt",
                                            "E:\\dst\\a (4).txt"}));
    }
    {
        // Two folders of one name merge; their files of one name stay apart (names ignore case).
        ScanFixture f;
        f.fs.add_file("C:\\p\\Photos\\IMG.jpg", "1");
        f.fs.add_file("D:\\q\\photos\\img.JPG", "2");
        // Photos and photos map to one target folder, and img.JPG clashes with IMG.jpg, so it is
        // numbered.
        const ScanResult r = f.scan(Op::copy, {"C:\\p\\Photos", "D:\\q\\photos"}, "E:\\dst");
        EXPECT_EQ(ScanFixture::dsts(r), (std::vector<std::string>{"E:\\dst\\Photos\\IMG.jpg",
                                                                  "E:\\dst\\photos\\img (2).JPG"}));
        EXPECT_EQ(ScanFixture::names(r),
                  (std::vector<std::string>{"Photos\\IMG.jpg", "photos\\img (2).JPG"}));
    }
    {
        // A whole-source rename never lands where an earlier source is planned to go.
        ScanFixture f;
        f.fs.add_file("D:\\far\\S\\f.txt", "far");
        f.fs.add_file("C:\\near\\S\\f.txt", "near");
        f.fs.add_folder("C:\\T");
        // D:\far\S is on another volume, so it is listed. C:\near\S would rename into C:\T\S,
        // where the first source is planned, so it is listed too, its file is numbered and its
        // source stays in place.
        const ScanResult r = f.scan(Op::move, {"D:\\far\\S", "C:\\near\\S"}, "C:\\T");
        EXPECT_EQ(f.job->instant.load(), 0u);
        EXPECT_EQ(ScanFixture::dsts(r),
                  (std::vector<std::string>{"C:\\T\\S\\f.txt", "C:\\T\\S\\f (2).txt"}));
        EXPECT_TRUE(f.fs.exists("C:\\near\\S\\f.txt"));
    }
    {
        // A folder renamed whole first: a later folder of that name merges into it, and its files
        // never land on the files that the rename brought in (their sources are gone already).
        ScanFixture f;
        f.fs.add_file("C:\\near\\S\\f.txt", "near");
        f.fs.add_file("C:\\near\\S\\sub\\h.txt", "near h");
        f.fs.add_file("D:\\far\\S\\f.txt", "far");
        f.fs.add_file("D:\\far\\S\\sub\\h.txt", "far h");
        f.fs.add_file("D:\\far\\S\\g.txt", "g");
        f.fs.add_folder("C:\\T");
        // C:\near\S is renamed whole first, bringing f.txt and sub\h.txt. The far files of the
        // same names are numbered, and g.txt has no clash. The result is sorted because entry
        // order is not what this case checks.
        const ScanResult r = f.scan(Op::move, {"C:\\near\\S", "D:\\far\\S"}, "C:\\T");
        EXPECT_EQ(f.job->instant.load(), 1u);
        auto got = ScanFixture::dsts(r);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<std::string>{"C:\\T\\S\\f (2).txt", "C:\\T\\S\\g.txt",
                                                 "C:\\T\\S\\sub\\h (2).txt"}));
        EXPECT_EQ(f.fs.content("C:\\T\\S\\f.txt"), "near");
    }
    {
        // A file that was in the destination before the job is the user's: it stays a conflict
        // for the checks that follow, not a reason for a new name.
        ScanFixture f;
        f.fs.add_file("C:\\T\\S\\f.txt", "the user's");
        f.fs.add_file("D:\\far\\S\\f.txt", "far");
        const ScanResult r = f.scan(Op::move, {"D:\\far\\S"}, "C:\\T");
        EXPECT_EQ(ScanFixture::dsts(r), std::vector<std::string>{"C:\\T\\S\\f.txt"});
    }
    {
        // A file and a folder of one name: the folder gets a free numbered name.
        ScanFixture f;
        f.fs.add_file("C:\\x\\a", "file a");
        f.fs.add_file("D:\\y\\a\\in.txt", "in");
        f.fs.add_folder("E:\\dst\\a (2)");
        // The file takes a and a (2) already exists on disk, so the folder becomes a (3) and is
        // created under that name.
        const ScanResult r = f.scan(Op::move, {"C:\\x\\a", "D:\\y\\a"}, "E:\\dst");
        EXPECT_EQ(ScanFixture::dsts(r),
                  (std::vector<std::string>{"E:\\dst\\a", "E:\\dst\\a (3)\\in.txt"}));
        EXPECT_EQ(ScanFixture::names(r), (std::vector<std::string>{"a", "a (3)\\in.txt"}));
        EXPECT_EQ(r.output.create_dirs, std::vector<std::string>{"E:\\dst\\a (3)"});
    }
    {
        // " - Copy" names skip names that the plan already gives out.
        ScanFixture f;
        f.fs.add_file("C:\\x\\a.txt", "1");
        f.fs.add_file("D:\\y\\a - Copy.txt", "2");
        // The first source keeps its name "a - Copy.txt" in C:\x, so the own-folder copy of a.txt
        // moves on to " (2)".
        const ScanResult r = f.scan(Op::copy, {"D:\\y\\a - Copy.txt", "C:\\x\\a.txt"}, "C:\\x");
        EXPECT_EQ(ScanFixture::dsts(r),
                  (std::vector<std::string>{"C:\\x\\a - Copy.txt", "C:\\x\\a - Copy (2).txt"}));
    }
}

// A pause does not hold the scan, but a cancel raised during the scan makes it return stop.
TEST(PlannerScan, CancelStopsTheScanButPauseDoesNot) {
    {
        ScanFixture f;
        f.fs.add_file("C:\\a.txt", "a");
        f.job = f.make_job(Op::copy, {"C:\\a.txt"}, "D:\\T");
        f.job->paused = true;
        const ScanResult r = scan_sources(*f.job, f.host);
        EXPECT_EQ(r.status, PlanStatus::proceed);
        EXPECT_EQ(r.output.entries.size(), 1u);
    }
    {
        ScanFixture f;
        f.fs.add_file("C:\\S\\a.txt", "a");
        f.fs.add_file("C:\\S\\sub\\b.txt", "b");
        f.fs.add_file("C:\\b.txt", "b");
        f.job = f.make_job(Op::copy, {"C:\\S", "C:\\b.txt"}, "D:\\T");
        // The interceptor raises cancel at the first folder listing and returns nullopt, so the
        // call itself succeeds.
        f.fs.intercept([&](const test::FsCall& call) -> std::optional<std::uint32_t> {
            if (call.op == FsOp::list_folder) {
                f.job->cancel = true;
            }
            return std::nullopt;
        });
        const ScanResult r = scan_sources(*f.job, f.host);
        EXPECT_EQ(r.status, PlanStatus::stop);
    }
}

} // namespace
} // namespace kestrin
