// The updater component on a fake transport and a fake installer host: what a check, a
// download and an install answer for each reply, and that nothing unverified is written or
// started.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "minisign_fixtures.hpp"
#include "updater/base64.hpp"
#include "updater/update_texts.hpp"
#include "updater/updater_component.hpp"

namespace kestrin {
namespace {

namespace fx = test::minisign_fixtures;

// The feed address matches the endpoint in settings(), so FakeHttp's reply under this key is what
// a check reads.
constexpr const char* kFeedUrl = "https://updates.example/update/latest.json";
// feed_body names this address, so downloading the offer asks FakeHttp for exactly this key.
constexpr const char* kSetupUrl = "https://updates.example/kestrin-copier-1.2.0-setup.exe";

// When error is set, get fails with that text and reports no chunks; otherwise each length in
// chunks is reported before the reply is returned.
struct FakeReply {
    std::optional<std::string> error; // a transport failure
    HttpReply reply;
    std::vector<std::uint64_t> chunks; // the read lengths reported
};

// Records every request with its byte limit. replies.at throws std::out_of_range for an address
// with no reply, so an unexpected request fails the test.
class FakeHttp final : public HttpClient {
public:
    std::map<std::string, FakeReply> replies;
    std::vector<std::pair<std::string, std::uint64_t>> asked; // url, limit

    Outcome<HttpReply> get(const std::string& url, std::uint64_t limit,
                           const DownloadChunk& on_chunk) override {
        asked.emplace_back(url, limit);
        const FakeReply& r = replies.at(url);
        if (r.error) {
            return Outcome<HttpReply>::failure(*r.error);
        }
        for (std::uint64_t n : r.chunks) {
            // Each reported length is paired with the reply's announced total, which the download
            // tests compare against.
            on_chunk(n, r.reply.announced);
        }
        return Outcome<HttpReply>::success(r.reply);
    }
};

// One log is shared by reference between the installer host and each file it hands out. An empty
// error field means that step succeeds, and calls keeps the order of the steps.
struct InstallLog {
    std::vector<std::string> calls;
    std::optional<std::string> not_writable;
    std::optional<std::string> write_error;
    std::optional<std::string> start_error;
    std::optional<std::string> read_back_as; // what the disk gives back, if not what was written
    std::string written;
};

class FakeFile final : public InstallerFile {
public:
    explicit FakeFile(InstallLog& log) : log_(log) {}
    // Gives back the written bytes unless read_back_as is set, which models a file changed on disk
    // after writing.
    Outcome<std::string> read_back() override {
        log_.calls.push_back("read_back");
        return Outcome<std::string>::success(log_.read_back_as.value_or(log_.written));
    }
    std::optional<std::string> start() override {
        log_.calls.push_back("start");
        return log_.start_error;
    }

private:
    InstallLog& log_;
};

class FakeInstaller final : public InstallerHost {
public:
    explicit FakeInstaller(InstallLog& log) : log_(log) {}
    void remove_leftovers() override { log_.calls.push_back("remove_leftovers"); }
    std::optional<std::string> check_target_writable() override {
        log_.calls.push_back("check_target_writable");
        return log_.not_writable;
    }
    // The name is logged before the error check, so a failed write still shows in calls; bytes are
    // stored only on success.
    Outcome<std::unique_ptr<InstallerFile>> write_private_copy(std::string_view name,
                                                               std::string_view bytes) override {
        log_.calls.push_back("write " + std::string(name));
        if (log_.write_error) {
            return Outcome<std::unique_ptr<InstallerFile>>::failure(*log_.write_error);
        }
        log_.written = std::string(bytes);
        return Outcome<std::unique_ptr<InstallerFile>>::success(std::make_unique<FakeFile>(log_));
    }
    void end_process() override { log_.calls.push_back("end_process"); }

private:
    InstallLog& log_;
};

// Dereferences without a check, so it relies on fx::kPayload being valid strict Base64.
std::string payload() {
    return *base64_decode(fx::kPayload);
}

// Builds a feed with a windows-x86_64 entry pointing at kSetupUrl with the valid signature. The
// default 1.2.0 is above the running 1.1.1, so a check offers it.
std::string feed_body(std::string_view version = "1.2.0") {
    return R"({"version":")" + std::string(version) +
           R"(","notes":"Faster.","platforms":{"windows-x86_64":{"url":")" + kSetupUrl +
           R"(","signature":")" + std::string(fx::kSigValid) + R"("}}})";
}

// With announce false, the announced length keeps its default, which the no-announced-length
// download case relies on.
HttpReply ok_reply(std::string body, bool announce = true) {
    HttpReply r;
    r.status = 200;
    if (announce) {
        r.announced = body.size();
    }
    r.body = std::move(body);
    return r;
}

// A baseline that builds; each build-refusal case changes one field of it.
UpdaterSettings settings() {
    UpdaterSettings s;
    s.endpoint = kFeedUrl;
    s.public_key = std::string(fx::kKeyA);
    s.install_mode = "quiet";
    s.running_version = "1.1.1";
    return s;
}

// http stays a raw pointer after ownership moves into the updater, valid while updater lives. log
// is declared before updater, so it is destroyed after the installer that refers to it.
struct Rig {
    FakeHttp* http = nullptr;
    InstallLog log;
    std::unique_ptr<UpdaterComponent> updater;

    explicit Rig(UpdaterSettings s = settings()) {
        auto h = std::make_unique<FakeHttp>();
        http = h.get();
        http->replies[kFeedUrl] = FakeReply{std::nullopt, ok_reply(feed_body()), {}};
        // The installer reply reports three reads of 1000 bytes each.
        http->replies[kSetupUrl] = FakeReply{std::nullopt, ok_reply(payload()), {1000, 1000, 1000}};
        auto built = build_updater(s, std::move(h), std::make_unique<FakeInstaller>(log));
        EXPECT_TRUE(built) << built.error;
        updater = std::move(*built.value);
    }

    // Runs a check on the current feed reply and records a failure if it is not an offer. It then
    // returns an empty offer so the test can go on.
    UpdateOffer offer() {
        CheckAnswer a = updater->check();
        EXPECT_EQ(a.kind, CheckAnswer::Kind::offer) << a.error;
        return a.offer.value_or(UpdateOffer{});
    }
};

// Each case changes one setting and expects build_updater to fail with its own error. The cases
// are a key that does not parse, a plain-http endpoint, loopback_only on a non-loopback address, a
// two-part version and the passive install mode.
TEST(UpdaterBuild, RefusesWhatThisBuildCannotUse) {
    struct Case {
        const char* label;
        void (*change)(UpdaterSettings&);
        std::string_view error;
    };
    const Case cases[] = {
        {"key", [](UpdaterSettings& s) { s.public_key = "bm90IGEga2V5"; }, kUpdateKeyInvalid},
        {"plain http", [](UpdaterSettings& s) { s.endpoint = "http://updates.example/f.json"; },
         kUpdateEndpointInvalid},
        {"loopback only but elsewhere", [](UpdaterSettings& s) { s.loopback_only = true; },
         kUpdateEndpointInvalid},
        {"version", [](UpdaterSettings& s) { s.running_version = "1.1"; }, kUpdateVersionInvalid},
        {"mode", [](UpdaterSettings& s) { s.install_mode = "passive"; },
         kUpdateInstallModeUnsupported},
    };
    for (const Case& c : cases) {
        UpdaterSettings s = settings();
        c.change(s);
        InstallLog log;
        auto built =
            build_updater(s, std::make_unique<FakeHttp>(), std::make_unique<FakeInstaller>(log));
        EXPECT_FALSE(built) << c.label;
        EXPECT_EQ(built.error, c.error) << c.label;
    }
}

TEST(UpdaterCheck, AnswersForEachReply) {
    struct Case {
        const char* label;
        FakeReply reply;
        CheckAnswer::Kind kind;
        std::string error;
    };
    HttpReply not_found;
    not_found.status = 404;
    HttpReply too_big = ok_reply("{}");
    too_big.over_limit = true;
    const Case cases[] = {
        {"offer", {std::nullopt, ok_reply(feed_body()), {}}, CheckAnswer::Kind::offer, ""},
        {"no newer",
         {std::nullopt, ok_reply(feed_body("1.1.1")), {}},
         CheckAnswer::Kind::up_to_date,
         ""},
        {"transport failure",
         {std::string("Couldn't reach the update server (cannot connect)."), {}, {}},
         CheckAnswer::Kind::error,
         "Couldn't reach the update server (cannot connect)."},
        {"status",
         {std::nullopt, not_found, {}},
         CheckAnswer::Kind::error,
         "The update server answered with status 404."},
        {"over the limit",
         {std::nullopt, too_big, {}},
         CheckAnswer::Kind::error,
         "The update feed is malformed: larger than 64 KiB."},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.http->replies[kFeedUrl] = c.reply;
        const CheckAnswer a = rig.updater->check();
        EXPECT_EQ(a.kind, c.kind) << c.label;
        EXPECT_EQ(a.error, c.error) << c.label;
        // Whatever the reply, a check makes exactly one request, bounded by kMaxFeedBytes.
        ASSERT_EQ(rig.http->asked.size(), 1u);
        EXPECT_EQ(rig.http->asked[0].second, kMaxFeedBytes);
        // remove_leftovers is the only installer call a check makes, so no case writes or starts
        // anything.
        EXPECT_EQ(rig.log.calls, std::vector<std::string>{"remove_leftovers"}) << c.label;
    }
}

TEST(UpdaterDownload, VerifiedBytesOrTheFailure) {
    const std::string file = payload();
    std::string changed = file;
    // Flipping the low bit of the first byte keeps the length but breaks the signature.
    changed[0] = static_cast<char>(changed[0] ^ 1);
    HttpReply short_body = ok_reply(file);
    // Announcing one byte more than arrives makes the body short.
    short_body.announced = file.size() + 1;
    HttpReply unannounced = ok_reply(file, false);
    HttpReply server_error;
    server_error.status = 500;
    HttpReply too_large = ok_reply("");
    too_large.over_limit = true;
    struct Case {
        const char* label;
        FakeReply reply;
        std::string error;
        bool completes;
    };
    // Completion fires once the body has fully arrived, before the signature is checked. So the
    // tampered case completes yet fails, while a short body, a bad status or a transport error
    // never completes.
    const Case cases[] = {
        {"whole and signed", {std::nullopt, ok_reply(file), {3000}}, "", true},
        {"no announced length", {std::nullopt, unannounced, {3000}}, "", true},
        {"shorter than announced",
         {std::nullopt, short_body, {3000}},
         std::string(kDownloadIncomplete),
         false},
        {"tampered",
         {std::nullopt, ok_reply(changed), {3000}},
         std::string(kDownloadBadSignature),
         true},
        {"status",
         {std::nullopt, server_error, {}},
         "The update server answered with status 500.",
         false},
        {"too large", {std::nullopt, too_large, {}}, std::string(kDownloadTooLarge), false},
        {"transport",
         {std::string("Couldn't reach the update server (timed out)."), {}, {}},
         "Couldn't reach the update server (timed out).",
         false},
    };
    for (const Case& c : cases) {
        Rig rig;
        const UpdateOffer offer = rig.offer();
        rig.http->replies[kSetupUrl] = c.reply;
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> chunks;
        int completed = 0;
        Outcome<std::string> got = rig.updater->download(
            offer,
            [&](std::uint64_t n, std::optional<std::uint64_t> t) { chunks.emplace_back(n, t); },
            [&] { ++completed; });
        EXPECT_EQ(got.error, c.error) << c.label;
        EXPECT_EQ(got.ok(), c.error.empty()) << c.label;
        if (got) {
            EXPECT_EQ(*got.value, file);
        }
        EXPECT_EQ(completed, c.completes ? 1 : 0) << c.label;
        // Each reported length reaches the progress callback once, paired with the announced
        // total, which is unset for the unannounced reply.
        EXPECT_EQ(chunks.size(), c.reply.chunks.size()) << c.label;
        for (const auto& [n, total] : chunks) {
            EXPECT_EQ(total, c.reply.reply.announced) << c.label;
        }
        // The installer request is the last one made and is bounded by kMaxInstallerBytes.
        EXPECT_EQ(rig.http->asked.back(),
                  std::make_pair(std::string(kSetupUrl), kMaxInstallerBytes));
    }
}

TEST(UpdaterDownload, AFolderThatCannotBeWrittenIsFoundBeforeAnyByteIsFetched) {
    Rig rig;
    const UpdateOffer offer = rig.offer();
    // The folder fault is set only after the offer, so the check itself succeeds.
    rig.log.not_writable = std::string(kInstallFolderNotWritable);
    // Clearing drops the check's remove_leftovers, leaving only calls made by the download.
    rig.log.calls.clear();
    int chunks = 0;
    int completed = 0;
    const Outcome<std::string> got = rig.updater->download(
        offer, [&](std::uint64_t, std::optional<std::uint64_t>) { ++chunks; },
        [&] { ++completed; });
    EXPECT_FALSE(got);
    EXPECT_EQ(got.error, kInstallFolderNotWritable);
    EXPECT_EQ(rig.log.calls, std::vector<std::string>{"check_target_writable"});
    // The writable check runs before the installer address is requested, so neither progress nor
    // completion callbacks fire.
    ASSERT_EQ(rig.http->asked.size(), 1u) << "only the feed was asked";
    EXPECT_EQ(rig.http->asked[0].first, kFeedUrl);
    EXPECT_EQ(chunks, 0);
    EXPECT_EQ(completed, 0);

    // Once the folder can be written again, the next pass downloads.
    rig.log.not_writable.reset();
    EXPECT_TRUE(rig.updater->download(
        offer, [](std::uint64_t, auto) {}, [] {}));
    // The earlier failure leaves nothing stuck: the same offer now reaches the installer address.
    EXPECT_EQ(rig.http->asked.back().first, kSetupUrl);
}

TEST(UpdaterInstall, NothingUnverifiedIsWrittenOrStarted) {
    const std::string file = payload();
    std::string changed = file;
    // Flipping the top bit of byte 2999 changes the content but not the length.
    changed[2999] = static_cast<char>(changed[2999] ^ 0x80);
    const std::string name = "write kestrin-copier-1.2.0-setup.exe";
    struct Case {
        const char* label;
        std::string bytes;
        void (*setup)(InstallLog&);
        std::optional<std::string> error;
        std::vector<std::string> calls; // after the check's remove_leftovers
    };
    // The expected order is: check the folder, write the private copy, read it back, start it,
    // then end the process. Each failing step stops the sequence right there.
    const Case cases[] = {
        {"starts and ends the program",
         file,
         [](InstallLog&) {},
         std::nullopt,
         {"check_target_writable", name, "read_back", "start", "end_process"}},
        {"bytes changed in memory",
         changed,
         [](InstallLog&) {},
         std::string(kDownloadBadSignature),
         {}},
        {"folder not writable",
         file,
         [](InstallLog& l) { l.not_writable = std::string(kInstallFolderNotWritable); },
         std::string(kInstallFolderNotWritable),
         {"check_target_writable"}},
        {"file cannot be written",
         file,
         [](InstallLog& l) { l.write_error = "Couldn't start the installer: Disk full."; },
         "Couldn't start the installer: Disk full.",
         {"check_target_writable", name}},
        {"file changed on disk",
         file,
         [](InstallLog& l) { l.read_back_as = std::string(2999, 'x'); },
         std::string(kDownloadBadSignature),
         {"check_target_writable", name, "read_back"}},
        {"installer does not start",
         file,
         [](InstallLog& l) { l.start_error = "Couldn't start the installer: Access denied."; },
         "Couldn't start the installer: Access denied.",
         {"check_target_writable", name, "read_back", "start"}},
    };
    for (const Case& c : cases) {
        Rig rig;
        const UpdateOffer offer = rig.offer();
        c.setup(rig.log);
        rig.log.calls.clear();
        // install returns std::nullopt on success, otherwise the error text. Bytes that fail
        // verification are refused before any installer call, and bytes read back from disk are
        // verified again before start.
        EXPECT_EQ(rig.updater->install(offer, c.bytes), c.error) << c.label;
        EXPECT_EQ(rig.log.calls, c.calls) << c.label;
    }
}

TEST(UpdaterInstall, CommandLineKeepsTheTargetLastAndUnquoted) {
    // The installer path is quoted and the switches follow it. /D= with the target comes last,
    // unquoted, even though the target contains a space.
    EXPECT_EQ(
        installer_command_line(R"(C:\Temp\u\kestrin-copier-1.2.0-setup.exe)",
                               R"(C:\Users\A B\AppData\Local\Programs\KESTRIN Copier)"),
        R"("C:\Temp\u\kestrin-copier-1.2.0-setup.exe" /S /UPDATE /D=C:\Users\A B\AppData\Local\Programs\KESTRIN Copier)");
    // The file name carries the full version, pre-release included.
    EXPECT_EQ(installer_file_name("1.2.0-rc.1"), "kestrin-copier-1.2.0-rc.1-setup.exe");
}

} // namespace
} // namespace kestrin
