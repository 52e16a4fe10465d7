#pragma once
// The updater component: check the feed, download an offered release with progress, verify it
// against the compiled-in minisign key, and hand it to its installer in quiet mode, which ends
// the program. The network, the installer's file and process, and the process exit are seams,
// so the component's rules run on fakes; the Win32 implementations live in updater/win32.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "updater/minisign.hpp"
#include "updater/release_feed.hpp"
#include "updater/semantic_version.hpp"
#include "updater/update_outcome.hpp"

namespace kestrin {

// The largest installer accepted.
inline constexpr std::uint64_t kMaxInstallerBytes = 256ull * 1024 * 1024;

// Called after every read of a body with the read's length and the announced total length
// (none without a Content-Length).
using DownloadChunk = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

struct HttpReply {
    std::uint32_t status = 0;
    std::optional<std::uint64_t> announced; // Content-Length of the final response
    std::string body;                       // read only for status 200
    bool over_limit = false;                // more than the limit arrived or was announced
};

class HttpClient {
public:
    HttpClient() = default;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    virtual ~HttpClient() = default;

    // One GET, blocking. The body is read only for status 200, and reading stops (over_limit)
    // once more than `limit` bytes arrived, or before it starts when more were announced.
    // `on_chunk` runs on the calling thread after each read. A failure of the transport
    // answers its text.
    [[nodiscard]] virtual Outcome<HttpReply> get(const std::string& url, std::uint64_t limit,
                                                 const DownloadChunk& on_chunk) = 0;
};

// The installer written to disk and held open for reading only, so that nobody can change or
// delete it between its last verification and its start.
class InstallerFile {
public:
    InstallerFile() = default;
    InstallerFile(const InstallerFile&) = delete;
    InstallerFile& operator=(const InstallerFile&) = delete;
    virtual ~InstallerFile() = default;

    // The file's whole content, read through the held handle.
    [[nodiscard]] virtual Outcome<std::string> read_back() = 0;
    // Starts the installer quietly (installer_command_line), detached; none once it runs.
    [[nodiscard]] virtual std::optional<std::string> start() = 0;
};

class InstallerHost {
public:
    InstallerHost() = default;
    InstallerHost(const InstallerHost&) = delete;
    InstallerHost& operator=(const InstallerHost&) = delete;
    virtual ~InstallerHost() = default;

    // Removes what earlier updates left in the temporary folder; best effort.
    virtual void remove_leftovers() = 0;
    // Whether the installer will be able to replace the program: none when its folder can be
    // written, else the failure's text.
    [[nodiscard]] virtual std::optional<std::string> check_target_writable() = 0;
    // Writes the bytes as `file_name` into a new private folder and opens the file again for
    // reading only, denying writers.
    [[nodiscard]] virtual Outcome<std::unique_ptr<InstallerFile>>
    write_private_copy(std::string_view file_name, std::string_view bytes) = 0;
    // Ends the program with exit code 0 now that its installer runs. Returns only from fakes.
    virtual void end_process() = 0;
};

// The installer's command line: its quoted path, the quiet switch, the switch that makes it
// start the program again, and the target folder last and unquoted (as NSIS wants it).
[[nodiscard]] std::string installer_command_line(std::string_view installer_path,
                                                 std::string_view target_folder);
// "kestrin-copier-{version}-setup.exe"; the version is a checked semantic version, so the
// name holds only [0-9A-Za-z.+-].
[[nodiscard]] std::string installer_file_name(std::string_view version);

struct CheckAnswer {
    enum class Kind : std::uint8_t { error, up_to_date, offer };
    Kind kind = Kind::error;
    std::string error;
    std::optional<UpdateOffer> offer;
};

// An updater for this program, as the update pass uses it.
class UpdaterComponent {
public:
    UpdaterComponent() = default;
    UpdaterComponent(const UpdaterComponent&) = delete;
    UpdaterComponent& operator=(const UpdaterComponent&) = delete;
    virtual ~UpdaterComponent() = default;

    // Asks the feed: an error, no newer release, or an offer.
    [[nodiscard]] virtual CheckAnswer check() = 0;
    // Downloads the offer: `on_chunk` per read, `on_complete` once the body is complete; then
    // the bytes, verified against the release's signature, or the failure's text. Nothing is
    // fetched when the program's folder cannot be written.
    [[nodiscard]] virtual Outcome<std::string>
    download(const UpdateOffer& offer, const DownloadChunk& on_chunk,
             const std::function<void()>& on_complete) = 0;
    // Verifies the bytes again, starts the installer and ends the program. Returns only with
    // the failure's text — or, from fakes of the process exit, with none.
    [[nodiscard]] virtual std::optional<std::string> install(const UpdateOffer& offer,
                                                             const std::string& bytes) = 0;
};

// Builds an updater; a build can fail (with its text).
using UpdaterFactory = std::function<Outcome<std::unique_ptr<UpdaterComponent>>()>;

struct UpdaterSettings {
    std::string endpoint;        // the feed's https address
    bool loopback_only = false;  // the download must come from this computer too
    std::string public_key;      // Base64 of the minisign public-key file
    std::string install_mode;    // only "quiet"
    std::string running_version; // the program's own version
};

// The component over the given transport and installer host. Fails on a key that does not
// decode, an endpoint that is not https, a version that does not parse or a mode other than
// "quiet".
[[nodiscard]] Outcome<std::unique_ptr<UpdaterComponent>>
build_updater(const UpdaterSettings& settings, std::unique_ptr<HttpClient> http,
              std::unique_ptr<InstallerHost> installer);

} // namespace kestrin
