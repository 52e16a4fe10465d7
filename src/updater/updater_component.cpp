/*
 * Builds and implements the updater that a pass uses. build_updater validates the key, feed
 * address, running version and install mode before making an Updater that owns an HTTP client and
 * an installer host. check fetches and reads the feed. download fetches an offer's release and
 * verifies its signature in memory. install verifies again, writes a private copy, reads it back,
 * verifies that copy and starts it, then ends the process. Each step returns a user-facing text on
 * failure.
 */
#include "updater/updater_component.hpp"

#include <utility>

#include "config/app_config.hpp"
#include "updater/https_url.hpp"
#include "updater/update_texts.hpp"

namespace kestrin {

namespace {

class Updater final : public UpdaterComponent {
public:
    Updater(UpdaterSettings settings, MinisignKey key, SemanticVersion running,
            std::unique_ptr<HttpClient> http, std::unique_ptr<InstallerHost> installer)
        : settings_(std::move(settings)), key_(key), running_(std::move(running)),
          http_(std::move(http)), installer_(std::move(installer)) {}

    CheckAnswer check() override {
        // Leftovers of earlier updates are removed at every check, before the feed is fetched and
        // whether or not the fetch succeeds.
        installer_->remove_leftovers();
        CheckAnswer answer;
        Outcome<HttpReply> reply =
            http_->get(settings_.endpoint, kMaxFeedBytes, [](std::uint64_t, auto) {});
        if (!reply) {
            answer.error = std::move(reply.error);
            return answer;
        }
        // The status is checked before the size limit, so a 404 gives "The update server answered
        // with status 404." even for an oversized body.
        if (reply.value->status != 200) {
            answer.error = http_status_text(reply.value->status);
            return answer;
        }
        if (reply.value->over_limit) {
            answer.error = feed_malformed_text("larger than 64 KiB");
            return answer;
        }
        FeedAnswer feed =
            read_release_feed(reply.value->body, running_, key_, settings_.loopback_only);
        switch (feed.kind) {
        case FeedAnswer::Kind::error:
            answer.error = std::move(feed.error);
            break;
        case FeedAnswer::Kind::up_to_date:
            answer.kind = CheckAnswer::Kind::up_to_date;
            break;
        case FeedAnswer::Kind::offer:
            answer.kind = CheckAnswer::Kind::offer;
            answer.offer = std::move(feed.offer);
            break;
        }
        return answer;
    }

    Outcome<std::string> download(const UpdateOffer& offer, const DownloadChunk& on_chunk,
                                  const std::function<void()>& on_complete) override {
        // A release that could not replace the program is not fetched: up to 256 MiB, and
        // again at every pass, only to fail at the install.
        if (auto error = installer_->check_target_writable()) {
            return Outcome<std::string>::failure(std::move(*error));
        }
        // on_chunk is passed through, so run_update_cycle sees every chunk of the release.
        Outcome<HttpReply> reply = http_->get(offer.url, kMaxInstallerBytes, on_chunk);
        if (!reply) {
            return Outcome<std::string>::failure(std::move(reply.error));
        }
        HttpReply& r = *reply.value;
        if (r.status != 200) {
            return Outcome<std::string>::failure(http_status_text(r.status));
        }
        if (r.over_limit) {
            return Outcome<std::string>::failure(std::string(kDownloadTooLarge));
        }
        // WinHTTP reports a connection closed early as a normal end of the body.
        if (r.announced && *r.announced != r.body.size()) {
            return Outcome<std::string>::failure(std::string(kDownloadIncomplete));
        }
        // Called only after the status and length checks pass, and before the signature check.
        if (on_complete) {
            on_complete();
        }
        // The signature is checked in memory, so download never returns bytes that fail it.
        if (auto error = verify_release_file(key_, offer.signature, r.body)) {
            return Outcome<std::string>::failure(std::move(*error));
        }
        return Outcome<std::string>::success(std::move(r.body));
    }

    std::optional<std::string> install(const UpdateOffer& offer,
                                       const std::string& bytes) override {
        // Nothing reaches the disk unverified, and what is started is what was verified last:
        // the copy read back through the handle that keeps writers out until the start.
        if (auto error = verify_release_file(key_, offer.signature, bytes)) {
            return error;
        }
        // Checked again at install time, since the target may have changed after the download.
        if (auto error = installer_->check_target_writable()) {
            return error;
        }
        Outcome<std::unique_ptr<InstallerFile>> file =
            installer_->write_private_copy(installer_file_name(offer.version), bytes);
        if (!file) {
            return std::move(file.error);
        }
        // The bytes checked next are the ones read back from the written file, not the ones in
        // memory.
        Outcome<std::string> back = (*file.value)->read_back();
        if (!back) {
            return std::move(back.error);
        }
        if (auto error = verify_release_file(key_, offer.signature, *back.value)) {
            return error;
        }
        // The copy is started only after the read-back copy has passed its signature check.
        if (auto error = (*file.value)->start()) {
            return error;
        }
        // Returning nullopt is reached only if end_process returns.
        installer_->end_process();
        return std::nullopt;
    }

private:
    UpdaterSettings settings_;
    MinisignKey key_;
    SemanticVersion running_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<InstallerHost> installer_;
};

} // namespace

std::string installer_command_line(std::string_view installer_path,
                                   std::string_view target_folder) {
    // The installer path is quoted and the target folder is not: "C:\t\a.exe" /S /UPDATE
    // /D=C:\Apps\K.
    return "\"" + std::string(installer_path) + "\" /S /UPDATE /D=" + std::string(target_folder);
}

std::string installer_file_name(std::string_view version) {
    // The prefix and suffix match is_installer_file_name, so remove_update_leftovers can later
    // delete these files.
    return "kestrin-copier-" + std::string(version) + "-setup.exe";
}

Outcome<std::unique_ptr<UpdaterComponent>> build_updater(const UpdaterSettings& settings,
                                                         std::unique_ptr<HttpClient> http,
                                                         std::unique_ptr<InstallerHost> installer) {
    using Result = Outcome<std::unique_ptr<UpdaterComponent>>;
    // Settings are checked in order (key, endpoint, version, mode), and the first failure is
    // returned.
    Outcome<MinisignKey> key = parse_minisign_key(settings.public_key);
    if (!key) {
        return Result::failure(std::move(key.error));
    }
    const std::optional<HttpsUrl> endpoint = parse_https_url(settings.endpoint);
    // With loopback_only set, a valid https address must also name a loopback host.
    if (!endpoint || (settings.loopback_only && !is_loopback_host(endpoint->host))) {
        return Result::failure(std::string(kUpdateEndpointInvalid));
    }
    std::optional<SemanticVersion> running = parse_semantic_version(settings.running_version);
    if (!running) {
        return Result::failure(std::string(kUpdateVersionInvalid));
    }
    if (settings.install_mode != kInstallModeQuiet) {
        return Result::failure(std::string(kUpdateInstallModeUnsupported));
    }
    // The settings are copied into the Updater, while the HTTP client and installer host are moved
    // in.
    return Result::success(std::make_unique<Updater>(settings, *key.value, std::move(*running),
                                                     std::move(http), std::move(installer)));
}

} // namespace kestrin
