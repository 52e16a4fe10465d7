// The update status reaching the page: "update" events only once the page is ready, never held
// back, and the start-up reply's copy. This binary owns the process's CORE, APP_HANDLE and
// update record, which the tests change in the order they are written.
#include <gtest/gtest.h>

#include "app/events.hpp"
#include "app/process.hpp"
#include "app/update_events.hpp"
#include "app_fakes.hpp"
#include "json/writer.hpp"

namespace kestrin::testing {
namespace {

UpdateStatus downloading() {
    UpdateStatus s;
    s.status = "downloading";
    s.latest = "1.2.0";
    s.progress = 0.0;
    return s;
}

TEST(PublishUpdateStatus, OnlyWithCoreReadyPageAndHost) {
    CoreFixture f;
    const UpdateStatus s = downloading();
    publish_update_status(nullptr, &f.host, s);
    publish_update_status(&f.core, &f.host, s); // the page has not fetched its start-up data
    f.core.page_ready.store(true);
    publish_update_status(&f.core, nullptr, s);
    EXPECT_TRUE(f.host.events().empty());

    publish_update_status(&f.core, &f.host, s);
    EXPECT_EQ(f.host.events(),
              (std::vector<EmittedEvent>{
                  {"update", R"({"checked":0,"error":null,"latest":"1.2.0","notes":null,)"
                             R"("progress":0.0,"status":"downloading"})"}}));
    // Never held back for a later bootstrap.
    EXPECT_TRUE(f.core.intents.empty());
}

TEST(BootstrapUpdate, WithoutAHostTheRecordIsReadDirectly) {
    CoreFixture f({}, {}, false);
    apply_update_change([](UpdateStatus& s) {
        s.status = "error";
        s.error = "feed unreachable";
        s.checked = 1700000000;
    });
    const BootstrapReply r = bootstrap(f.core);
    EXPECT_EQ(json::write(r.update),
              R"({"status":"error","latest":null,"notes":null,"progress":0.0,)"
              R"("error":"feed unreachable","checked":1700000000})");
    apply_update_change([](UpdateStatus& s) { s = UpdateStatus{}; });
}

TEST(SetUpdateStatus, EventsOnlyOnceCoreHostAndPageAreThere) {
    // Made once and never destroyed, like the program's own.
    auto* host = new FakeHost;
    auto* shell = new FakeShell;
    auto* engine = new FakeEngine;
    auto* stores = new FakeStores;

    ASSERT_TRUE(APP_HANDLE.set(host));
    set_update_status([](UpdateStatus& s) { s.status = "checking"; }); // no CORE yet
    EXPECT_EQ(update_status_copy().status, "checking");

    CoreLinks links = process_links();
    links.shell = shell;
    links.engine = engine;
    links.stores = stores;
    links.version = "1.1.1";
    Core& c = install_core(links, {}, {});
    set_update_status([](UpdateStatus& s) {
        s.status = "downloading";
        s.latest = "1.2.0";
        s.notes = "Faster.";
        s.progress = 0.0;
    });
    set_update_progress(0.5); // the page is not ready yet
    EXPECT_TRUE(host->events().empty());

    c.page_ready.store(true);
    set_update_progress(0.75);
    set_update_status([](UpdateStatus& s) {
        s.status = "ready";
        s.progress = 1.0;
    });
    EXPECT_EQ(host->events(),
              (std::vector<EmittedEvent>{
                  {"update", R"({"checked":0,"error":null,"latest":"1.2.0","notes":"Faster.",)"
                             R"("progress":0.75,"status":"downloading"})"},
                  {"update", R"({"checked":0,"error":null,"latest":"1.2.0","notes":"Faster.",)"
                             R"("progress":1.0,"status":"ready"})"}}));
    std::lock_guard lock(c.intents_lock);
    EXPECT_TRUE(c.intents.empty());
}

} // namespace
} // namespace kestrin::testing
