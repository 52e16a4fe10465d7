/*
 * Builds the compiled-in configuration and the start-up context. parse_semver reads strict
 * MAJOR.MINOR.PATCH text. content_security_policy joins the fixed directive table into one policy
 * string. app_configuration fills a configuration from the header constants. build_app_context
 * combines that configuration with the parsed version, an optional window icon and the single page
 * capability. Only the icon loader can fail here, and its failure is written to stderr without
 * stopping start-up.
 */
#include "config/app_config.hpp"

#include <cstdio>

namespace kestrin {

std::string SemVer::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<SemVer> parse_semver(std::string_view text) {
    // Parts start at zero and are filled in order; any early return leaves them unused.
    std::array<unsigned, 3> parts{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return std::nullopt;
            }
            ++pos;
        }
        const std::size_t start = pos;
        unsigned long long value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            // Checked after every digit, so the 64-bit accumulator cannot overflow, and any
            // component above 4294967295 is rejected.
            if (value > 0xFFFFFFFFull) {
                return std::nullopt;
            }
            ++pos;
        }
        // An empty component ("1..2") or a leading zero ("01") fails, while a lone "0" passes.
        if (pos == start || (pos - start > 1 && text[start] == '0')) {
            return std::nullopt;
        }
        parts[i] = static_cast<unsigned>(value);
    }
    // Trailing text such as "1.2.3-rc" is rejected here.
    if (pos != text.size()) {
        return std::nullopt;
    }
    return SemVer{parts[0], parts[1], parts[2]};
}

std::string content_security_policy(std::span<const CspHashSource> hashes,
                                    std::string_view channel_origin) {
    std::string policy;
    for (const CspDirective& d : kCspDirectives) {
        if (!policy.empty()) {
            policy += "; ";
        }
        policy += d.name;
        policy += ' ';
        policy += d.sources;
        // Only connect-src receives the channel origin, and only when one is given.
        if (d.name == "connect-src" && !channel_origin.empty()) {
            policy += ' ';
            policy += channel_origin;
        }
        // For directives other than these two the kind is unused, because the next branch skips
        // them.
        const CspHashKind kind = d.name == "script-src" ? CspHashKind::script : CspHashKind::style;
        if (d.name == "script-src" || d.name == "style-src") {
            for (const CspHashSource& h : hashes) {
                if (h.kind == kind) {
                    policy += ' ';
                    policy += h.source;
                }
            }
        }
    }
    return policy;
}

AppConfiguration app_configuration() {
    AppConfiguration c;
    c.security.csp = content_security_policy();
    c.icons.assign(kIconFiles.begin(), kIconFiles.end());
    c.updater.endpoints = {kUpdateEndpoint};
    c.updater.public_key = kUpdatePublicKey;
    c.updater.windows_install_mode = kInstallModeQuiet;
    return c;
}

AppContext build_app_context(EmbeddedAssets assets, const WindowIconLoader& load_icon) {
    AppConfiguration config = app_configuration();

    std::optional<RgbaImage> icon;
    // The reason is preset so the stderr line has text when no loader is given; it is cleared
    // before a real loader writes its own.
    std::string error = "no icon loader";
    if (load_icon) {
        error.clear();
        icon = load_icon(error);
    }
    if (!icon) {
        const std::string line = std::string(kIconLoadFailedPrefix) + error + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }

    // The version text is a constant of the program; it always parses.
    const std::optional<SemVer> version = parse_semver(config.version);
    // A failed parse would fall back to 0.0.0.
    PackageInfo package{config.product_name, version.value_or(SemVer{}), config.authors,
                        config.description, config.package_name};

    Capability capability{{config.window.label}, true, {"core:default"}};

    // The package's views point at the constant texts, not into config, so moving config
    // afterwards leaves them valid.
    return AppContext{std::move(config), package, std::move(icon), std::move(capability), assets};
}

} // namespace kestrin
