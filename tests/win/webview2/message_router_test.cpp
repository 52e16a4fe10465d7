// The web-message handler with fake message arguments: commands reach on_command later, on the
// UI thread, in arrival order, with the argument text as the page wrote it; replies (from any
// thread, or never) come back shaped for the bridge and only to the document that asked; the
// drag region, edges and drops; and every fake's references are back where they started.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fake_messages.hpp"
#include "host/webview2/message_router.hpp"
#include "ui_queue.hpp"

namespace kestrin::win32::wv2 {
namespace {

using testing::as_args;
using testing::FakeFile;
using testing::FakeMessageArgs;
using testing::FakeObjects;
using testing::FakeOther;
using testing::Ledger;
using testing::UiQueue;

// This is the default source for receive(). The router answers it, and the origin test shows the
// scheme and host are compared without regard to case while the path, query and fragment are
// ignored.
constexpr wchar_t kPage[] = L"https://kestrin.example/index.html";

// The reply is stored so each test decides when, where from and whether to answer. Destroying the
// last copy of a Call counts as never replying.
struct Call {
    std::string command;
    std::string args;
    PageReply reply;
};

// post goes through UiQueue, so everything the router posts waits until ui.run() drains the queue.
// send collects each outgoing JSON text, and the handlers only record what they were asked to do.
struct RouterFixture : ::testing::Test {
    RouterFixture() {
        RouterSinks sinks;
        sinks.post = ui.poster();
        sinks.send = [this](std::string json) { sent.push_back(std::move(json)); };
        sinks.handlers.on_command = [this](std::string command, std::string args, PageReply reply) {
            calls.push_back({std::move(command), std::move(args), std::move(reply)});
        };
        sinks.handlers.start_dragging = [this] { window_ops.push_back("drag"); };
        sinks.handlers.toggle_maximize = [this] { window_ops.push_back("toggle"); };
        sinks.start_resize = [this](ResizeEdge edge) {
            window_ops.push_back("resize " + std::to_string(static_cast<int>(edge)));
        };
        router = std::make_unique<MessageRouter>(std::move(sinks));
    }
    // This body runs before the members are destroyed, while the router still exists. Any
    // reference the router still holds on a fake at that point shows up as a count above the
    // expected value.
    ~RouterFixture() override { ledger.expect_balanced(); }

    // One message from a document, handled as the runtime would call the handler.
    HRESULT receive(std::wstring json, std::wstring source = kPage) {
        // The args are created with make, so the test keeps its one reference, and the router has
        // to balance every AddRef it makes on them.
        FakeMessageArgs* args =
            ledger.make<FakeMessageArgs>("args", std::move(source), std::move(json));
        return router->on_message(as_args(args));
    }

    UiQueue ui;
    Ledger ledger;
    std::vector<std::string> sent;
    std::vector<Call> calls;
    std::vector<std::string> window_ops;
    std::unique_ptr<MessageRouter> router;
};

TEST_F(RouterFixture, CommandsRunLaterInArrivalOrderWithTheirArgumentTextUntouched) {
    EXPECT_EQ(receive(LR"({"kind":"invoke","id":1,"command":"bootstrap","args":"{}"})"), S_OK);
    // The args field is a JSON string holding escaped quotes and spaces. The handler should
    // receive the decoded text exactly as the page wrote it, not reformatted.
    EXPECT_EQ(
        receive(
            LR"({"kind":"invoke","id":2,"command":"set_after","args":"{ \"action\" : \"sleep\" }"})"),
        S_OK);
    EXPECT_TRUE(calls.empty()) << "nothing runs inside the runtime's callback";
    // Draining the queue is the only thing that runs posted work, so the commands reach on_command
    // here and not before.
    ui.run();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].command, "bootstrap");
    EXPECT_EQ(calls[0].args, "{}");
    EXPECT_EQ(calls[1].command, "set_after");
    EXPECT_EQ(calls[1].args, R"({ "action" : "sleep" })");
}

// ok text is inserted as raw JSON, err text is encoded as a JSON string with its newline and
// quotes escaped, and an empty ok becomes null. For example, reply(true, "") for id 9 gives
// {"kind":"reply","id":9,"ok":null}.
TEST_F(RouterFixture, RepliesAreShapedForTheBridge) {
    receive(LR"({"kind":"invoke","id":7,"command":"history","args":"{}"})");
    receive(LR"({"kind":"invoke","id":8,"command":"start_transfer","args":"{}"})");
    receive(LR"({"kind":"invoke","id":9,"command":"keep_open","args":"{}"})");
    ui.run();
    ASSERT_EQ(calls.size(), 3u);
    calls[0].reply(true, R"({"entries":[]})");
    calls[1].reply(false, "Choose where the files should go.\n\"quoted\"");
    calls[2].reply(true, "");
    EXPECT_TRUE(sent.empty()) << "replies go out on the UI thread";
    ui.run();
    EXPECT_EQ(
        sent,
        (std::vector<std::string>{
            R"({"kind":"reply","id":7,"ok":{"entries":[]}})",
            R"({"kind":"reply","id":8,"err":"Choose where the files should go.\n\"quoted\""})",
            R"({"kind":"reply","id":9,"ok":null})",
        }));
}

TEST_F(RouterFixture, AReplyFromAnotherThreadIsSentOnTheUiThreadAndOnlyOnce) {
    receive(LR"({"kind":"invoke","id":3,"command":"inspect","args":"{\"paths\":[]}"})");
    ui.run();
    ASSERT_EQ(calls.size(), 1u);
    // The lambda captures its own copy of the reply. Only the first call is sent, and the second
    // one is ignored.
    std::thread worker([reply = calls[0].reply] {
        reply(true, "[]");
        reply(false, "second answer");
    });
    worker.join();
    ui.run();
    EXPECT_EQ(sent, (std::vector<std::string>{R"({"kind":"reply","id":3,"ok":[]})"}));
}

TEST_F(RouterFixture, ACallWhoseReplyIsDroppedStillGetsAnAnswer) {
    receive(LR"({"kind":"invoke","id":4,"command":"quit","args":"{}"})");
    ui.run();
    ASSERT_EQ(calls.size(), 1u);
    // Destroying the only remaining reply makes the router post the fixed "the command gave no
    // reply" error, which goes out on the next run.
    calls.clear(); // the handler lets go of the reply without calling it
    ui.run();
    EXPECT_EQ(sent, (std::vector<std::string>{
                        R"({"kind":"reply","id":4,"err":"the command gave no reply"})"}));
}

TEST_F(RouterFixture, RepliesOwedToAReplacedDocumentAreDropped) {
    receive(LR"({"kind":"invoke","id":1,"command":"pick_files","args":"{}"})");
    ui.run();
    ASSERT_EQ(calls.size(), 1u);
    // Both documents use id 1, so only the document change can tell that the old pick_files reply
    // is stale.
    router->new_document(); // a reload: the new document counts its calls from 1 again
    receive(LR"({"kind":"invoke","id":1,"command":"bootstrap","args":"{}"})");
    ui.run();
    ASSERT_EQ(calls.size(), 2u);
    calls[0].reply(true, R"(["C:\\old"])");
    calls[1].reply(true, R"({"version":"1.1.1"})");
    ui.run();
    EXPECT_EQ(sent,
              (std::vector<std::string>{R"({"kind":"reply","id":1,"ok":{"version":"1.1.1"}})"}));
}

TEST_F(RouterFixture, OnlyTheProgramsOwnDocumentIsHeard) {
    const std::wstring call = LR"({"kind":"invoke","id":1,"command":"quit","args":"{}"})";
    // These are rejected because the host, scheme or port differ, including a host hidden behind
    // an @, about:blank and an empty source. The handler still returns S_OK for each one.
    for (const wchar_t* source :
         {L"https://elsewhere.example/", L"https://kestrin.example.evil/",
          L"https://kestrin.example@evil.example/", L"http://kestrin.example/",
          L"https://kestrin.example:8443/", L"about:blank", L""}) {
        EXPECT_EQ(receive(call, source), S_OK) << source;
    }
    // Window messages from a source other than the page are ignored as well, not just commands.
    receive(LR"({"kind":"drag","op":"start"})", L"file:///C:/page.html");
    ui.run();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(window_ops.empty());
    EXPECT_TRUE(sent.empty());
    // Upper-case scheme and host, with a query and a fragment added, are still the page.
    receive(call, L"HTTPS://KESTRIN.EXAMPLE/index.html?x#y");
    ui.run();
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(RouterFixture, MessagesThatAreNotOursChangeNothing) {
    // Each of these is ignored without any reply: text that is not an object, an object without a
    // usable kind, a negative, fractional, string or too-large id, an unknown drag op or resize
    // edge, an unknown kind, and unterminated JSON.
    for (const wchar_t* json :
         {L"", L"null", L"\"text\"", L"[1,2]", L"{}", LR"({"kind":"invoke"})",
          LR"({"kind":"invoke","id":-1,"command":"quit","args":"{}"})",
          LR"({"kind":"invoke","id":1.5,"command":"quit","args":"{}"})",
          LR"({"kind":"invoke","id":9007199254740992,"command":"quit","args":"{}"})",
          LR"({"kind":"invoke","id":"1","command":"quit","args":"{}"})", LR"({"kind":"drag"})",
          LR"({"kind":"drag","op":"stop"})", LR"({"kind":"resize","edge":"middle"})",
          LR"({"kind":"launch"})", L"{\"kind\":\"drag\",\"op\":\"start\""}) {
        EXPECT_EQ(receive(json), S_OK) << json;
    }
    ui.run();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(window_ops.empty());
    EXPECT_TRUE(sent.empty());
}

TEST_F(RouterFixture, AMalformedCallWithAnIdIsAnsweredWithoutRunningAnything) {
    // With a valid id a bad call is answered rather than ignored: a missing command, missing args,
    // or args that are an object instead of a string.
    receive(LR"({"kind":"invoke","id":5,"args":"{}"})");
    receive(LR"({"kind":"invoke","id":6,"command":"quit"})");
    receive(LR"({"kind":"invoke","id":7,"command":"quit","args":{}})");
    ui.run();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sent, (std::vector<std::string>{
                        R"({"kind":"reply","id":5,"err":"malformed command call"})",
                        R"({"kind":"reply","id":6,"err":"malformed command call"})",
                        R"({"kind":"reply","id":7,"err":"malformed command call"})",
                    }));
}

// Window actions are queued like commands. The edge strings map to ResizeEdge values, so "se"
// becomes ResizeEdge::se.
TEST_F(RouterFixture, TheDragRegionAndTheEdgesActLaterOnTheUiThread) {
    receive(LR"({"kind":"drag","op":"start"})");
    receive(LR"({"kind":"drag","op":"toggle"})");
    receive(LR"({"kind":"resize","edge":"se"})");
    receive(LR"({"kind":"resize","edge":"n"})");
    EXPECT_TRUE(window_ops.empty());
    ui.run();
    EXPECT_EQ(window_ops,
              (std::vector<std::string>{
                  "drag", "toggle", "resize " + std::to_string(static_cast<int>(ResizeEdge::se)),
                  "resize " + std::to_string(static_cast<int>(ResizeEdge::n))}));
}

// The null entry, the object that is not a file and the file with an empty path are all skipped.
// The remaining paths keep their order, have their backslashes and quotes JSON-escaped, and have
// the wide é sent as its UTF-8 bytes.
TEST_F(RouterFixture, ADropReportsTheFullPathsOfItsFileObjects) {
    FakeFile* first = ledger.make<FakeFile>("first", L"C:\\Users\\me\\Photos");
    FakeFile* second = ledger.make<FakeFile>("second", L"D:\\r\u00e9sum\u00e9 \"final\".pdf");
    FakeOther* other = ledger.make<FakeOther>("other");
    FakeFile* empty = ledger.make<FakeFile>("empty", L"");
    FakeObjects* objects = ledger.make<FakeObjects>(
        "objects",
        std::vector<IUnknown*>{first->get(), nullptr, other->get(), empty->get(), second->get()});
    FakeMessageArgs* args =
        ledger.make<FakeMessageArgs>("drop", kPage, LR"({"kind":"drop"})", objects);
    EXPECT_EQ(router->on_message(as_args(args)), S_OK);
    // The objects are read once, before the callback returns.
    EXPECT_EQ(args->objects_asked, 1) << "the paths are read inside the callback";
    ui.run();
    EXPECT_EQ(sent,
              (std::vector<std::string>{
                  "[\"__kestrin_drag_drop\",{\"type\":\"drop\",\"paths\":[\"C:\\\\Users\\\\me\\\\"
                  "Photos\",\"D:\\\\r\xc3\xa9sum\xc3\xa9 \\\"final\\\".pdf\"]}]"}));
}

TEST_F(RouterFixture, ADropWithoutObjectsOrOnAnOldRuntimeReportsNoPaths) {
    FakeMessageArgs* plain = ledger.make<FakeMessageArgs>("plain", kPage, LR"({"kind":"drop"})");
    FakeFile* file = ledger.make<FakeFile>("file", L"C:\\x");
    FakeObjects* objects = ledger.make<FakeObjects>("objects", std::vector<IUnknown*>{file->get()});
    FakeMessageArgs* old =
        ledger.make<FakeMessageArgs>("old", kPage, LR"({"kind":"drop"})", objects, /*args2=*/false);
    router->on_message(as_args(plain));
    router->on_message(as_args(old));
    EXPECT_EQ(old->objects_asked, 0) << "the second interface's slot is never called without it";
    ui.run();
    const std::string none = R"(["__kestrin_drag_drop",{"type":"drop","paths":[]}])";
    // A drop with no objects and a drop on a runtime without the second interface both report an
    // empty paths array.
    EXPECT_EQ(sent, (std::vector<std::string>{none, none}));
}

TEST_F(RouterFixture, EventsFromAnyThreadGoOutOnTheUiThread) {
    // emit may be called off the UI thread, and the events are queued in call order. An empty
    // payload is sent as null.
    std::thread worker([this] {
        router->emit("jobs", R"([{"id":1}])");
        router->emit("confirm-quit", "");
    });
    worker.join();
    EXPECT_TRUE(sent.empty());
    ui.run();
    EXPECT_EQ(sent,
              (std::vector<std::string>{R"(["jobs",[{"id":1}]])", R"(["confirm-quit",null])"}));
}

TEST_F(RouterFixture, NothingIsSentAfterTheRouterIsGone) {
    receive(LR"({"kind":"invoke","id":1,"command":"check_updates","args":"{}"})");
    ui.run();
    ASSERT_EQ(calls.size(), 1u);
    PageReply reply = calls[0].reply;
    // The event and the reply are both queued or issued before or after the reset. The posted work
    // must see that the router is gone and send nothing.
    router->emit("jobs", "[]");
    router.reset();
    reply(true, "null");
    ui.run();
    EXPECT_TRUE(sent.empty());
}

} // namespace
} // namespace kestrin::win32::wv2
