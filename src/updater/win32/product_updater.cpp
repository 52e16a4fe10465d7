/*
 * Supplies a factory that builds a new updater at each call. The feed address comes from the
 * compiled-in endpoint, or from the override variable when it is set, by way of
 * resolve_feed_endpoint, and a failure there ends the build. The key, the install mode and the
 * version are always the compiled-in ones.
 */
#include "updater/win32/product_updater.hpp"

#include <memory>
#include <utility>

#include "config/app_config.hpp"
#include "updater/https_url.hpp"
#include "updater/win32/installer_host.hpp"
#include "updater/win32/winhttp_client.hpp"

namespace kestrin::win32 {

UpdaterFactory product_updater_factory(const System& system, std::function<void()> request_exit) {
    // system is captured by reference, so it must outlive the factory. request_exit is moved in
    // once and copied into each host.
    return [&system, request_exit =
                         std::move(request_exit)]() -> Outcome<std::unique_ptr<UpdaterComponent>> {
        const std::optional<std::string> override = system.env(kUpdateFeedOverrideVariable);
        Outcome<FeedEndpoint> endpoint = resolve_feed_endpoint(
            kUpdateEndpoint, override ? std::optional<std::string_view>(*override) : std::nullopt);
        if (!endpoint) {
            return Outcome<std::unique_ptr<UpdaterComponent>>::failure(std::move(endpoint.error));
        }
        UpdaterSettings settings;
        settings.endpoint = endpoint.value->url;
        settings.loopback_only = endpoint.value->loopback_only;
        settings.public_key = std::string(kUpdatePublicKey); // never taken from outside
        settings.install_mode = std::string(kInstallModeQuiet);
        settings.running_version = std::string(kVersionText);
        WinHttpOptions http;
        // A feed limited to loopback also refuses every redirect.
        http.no_redirects = settings.loopback_only;
        InstallerHostOptions installer;
        installer.request_exit = request_exit;
        return build_updater(settings, std::make_unique<WinHttpClient>(http),
                             std::make_unique<Win32InstallerHost>(std::move(installer)));
    };
}

} // namespace kestrin::win32
