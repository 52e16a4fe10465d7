// The hand-declared interfaces against the slot numbers of the runtime's vtables: every method
// the host calls sits in the slot the interface tables give it (0-2 are IUnknown's), and every
// interface is one vtable pointer with no data of its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/webview2/webview2_api.hpp"

namespace kestrin::win32::wv2 {
namespace {

// The vtable slot of a virtual member function. A pointer to a virtual member function holds
// 1 + the slot's byte offset in the vtable (the Itanium C++ ABI, which GCC uses on every
// target, MinGW included).
template <class C, class F> std::size_t slot(F C::*method) {
    // A pointer to member function must be two words, one holding the function pointer or the
    // vtable offset plus 1 and one holding the this-adjustment. If the size differs, compilation
    // stops rather than misreading the layout.
    static_assert(sizeof(method) == 2 * sizeof(std::uintptr_t));
    std::uintptr_t words[2] = {};
    // A member pointer cannot be cast to an integer, so its bytes are copied out. Only words[0],
    // the offset word, is read afterwards.
    std::memcpy(words, &method, sizeof words);
    // Vtable offsets are multiples of the pointer size, so an offset plus 1 leaves a remainder of
    // 1. Any other remainder is reported here, and the slot computed below is then meaningless.
    EXPECT_EQ(words[0] % sizeof(void*), 1u) << "not a virtual function";
    // On a 64-bit target slot 3 sits at byte offset 24, which is stored as 25, and (25 - 1) / 8
    // gives 3.
    return (words[0] - 1) / sizeof(void*);
}

// The expected value is wrapped as std::size_t so both sides of EXPECT_EQ have the same type. The
// stringized interface and method name identify which check failed.
#define KC_SLOT(interface, method, expected)                                                       \
    EXPECT_EQ(slot(&interface::method), std::size_t{expected}) << #interface "::" #method

// Only the methods the host calls are checked. Any miscounted slot earlier in an interface would
// shift every later slot, so the gaps between checked slots must be right too.
TEST(ComLayout, CalledMethodsSitInTheirSlots) {
    // The host implements these handlers and the runtime calls them, so here the slot decides
    // which host method the runtime reaches.
    KC_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3);
    KC_SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3);

    KC_SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3);
    KC_SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4);
    KC_SLOT(ICoreWebView2Environment, remove_NewBrowserVersionAvailable, 7);

    KC_SLOT(ICoreWebView2Controller, put_IsVisible, 4);
    KC_SLOT(ICoreWebView2Controller, put_Bounds, 6);
    KC_SLOT(ICoreWebView2Controller, MoveFocus, 12);
    KC_SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23);
    KC_SLOT(ICoreWebView2Controller, Close, 24);
    KC_SLOT(ICoreWebView2Controller, get_CoreWebView2, 25);
    // put_DefaultBackgroundColor belongs to the second controller interface, so its slot is
    // counted on past every slot of the first.
    KC_SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27);

    // The slots are indices into the vtable behind an ICoreWebView2 pointer, counted from 3
    // because slots 0 to 2 hold IUnknown's methods.
    KC_SLOT(ICoreWebView2, get_Settings, 3);
    KC_SLOT(ICoreWebView2, Navigate, 5);
    KC_SLOT(ICoreWebView2, add_NavigationStarting, 7);
    KC_SLOT(ICoreWebView2, add_NavigationCompleted, 15);
    KC_SLOT(ICoreWebView2, add_ProcessFailed, 25);
    KC_SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27);
    KC_SLOT(ICoreWebView2, Reload, 31);
    KC_SLOT(ICoreWebView2, PostWebMessageAsJson, 32);
    KC_SLOT(ICoreWebView2, add_WebMessageReceived, 34);
    KC_SLOT(ICoreWebView2, get_BrowserProcessId, 37);
    KC_SLOT(ICoreWebView2, add_NewWindowRequested, 44);
    KC_SLOT(ICoreWebView2, add_WebResourceRequested, 55);
    KC_SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57);
    KC_SLOT(ICoreWebView2, remove_WindowCloseRequested, 60);

    // The put_ slots step by two because each setting's getter sits in the slot just before its
    // setter. The numbering runs on through Settings3, Settings5 and Settings6 because each of
    // them derives from the earlier versions.
    KC_SLOT(ICoreWebView2Settings, put_IsScriptEnabled, 4);
    KC_SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 6);
    KC_SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled, 8);
    KC_SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10);
    KC_SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12);
    KC_SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14);
    KC_SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed, 16);
    KC_SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled, 18);
    KC_SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20);
    KC_SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled, 24);
    KC_SLOT(ICoreWebView2Settings5, put_IsPinchZoomEnabled, 30);
    KC_SLOT(ICoreWebView2Settings6, put_IsSwipeNavigationEnabled, 32);

    // These are argument objects the runtime passes to the host's handlers, so a wrong slot here
    // would make the host call a different runtime method.
    KC_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3);
    KC_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, 4);
    KC_SLOT(ICoreWebView2WebMessageReceivedEventArgs2, get_AdditionalObjects, 6);
    KC_SLOT(ICoreWebView2ObjectCollectionView, get_Count, 3);
    KC_SLOT(ICoreWebView2ObjectCollectionView, GetValueAtIndex, 4);
    KC_SLOT(ICoreWebView2File, get_Path, 3);

    KC_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3);
    KC_SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5);
    KC_SLOT(ICoreWebView2WebResourceRequest, get_Uri, 3);
    KC_SLOT(ICoreWebView2WebResourceRequest, get_Method, 5);

    KC_SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3);
    KC_SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8);
    KC_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess, 3);
    KC_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus, 4);
    KC_SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6);
    KC_SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3);
}

// An interface with no data members makes an interface pointer point straight at a vtable pointer.
// The derived interfaces checked here show that inheritance adds no data either.
TEST(ComLayout, InterfacesAreOneVtablePointerAndValuesHaveTheirSizes) {
    EXPECT_EQ(sizeof(ICoreWebView2), sizeof(void*));
    EXPECT_EQ(sizeof(ICoreWebView2Controller2), sizeof(void*));
    EXPECT_EQ(sizeof(ICoreWebView2Settings6), sizeof(void*));
    EXPECT_EQ(sizeof(ICoreWebView2WebMessageReceivedEventArgs2), sizeof(void*));
    // The colour is passed by value, so its size and the position of A have to match what the
    // runtime expects.
    EXPECT_EQ(sizeof(COREWEBVIEW2_COLOR), 4u);
    EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, A), 0u);
    // The enums are passed as 4-byte values.
    EXPECT_EQ(sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT), 4u);
    EXPECT_EQ(sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND), 4u);
    // The registration token holds a single 64-bit value.
    EXPECT_EQ(sizeof(EventRegistrationToken), 8u);
    // BOOL is a 4-byte int, not a one-byte bool, so a mismatch would misread every BOOL*
    // out-parameter.
    EXPECT_EQ(sizeof(BOOL), 4u);
}

} // namespace
} // namespace kestrin::win32::wv2
