#include "host/webview2/dropped_paths.hpp"

#include "host/com_ptr.hpp"
#include "host/webview2/com_object.hpp"
#include "host/wide_text.hpp"

namespace kestrin::win32::wv2 {

std::vector<std::string> dropped_paths(ICoreWebView2WebMessageReceivedEventArgs* args) {
    std::vector<std::string> paths;
    // The objects live on the second version of the arguments; asking the first version's
    // pointer for them directly would call a slot it may not have.
    const ComPtr<ICoreWebView2WebMessageReceivedEventArgs2> args2 =
        query<ICoreWebView2WebMessageReceivedEventArgs2>(args);
    if (!args2) {
        return paths;
    }
    ComPtr<ICoreWebView2ObjectCollectionView> objects;
    if (FAILED(args2->get_AdditionalObjects(objects.put())) || !objects) {
        return paths;
    }
    UINT32 count = 0;
    if (FAILED(objects->get_Count(&count))) {
        return paths;
    }
    paths.reserve(count);
    for (UINT32 i = 0; i < count; ++i) {
        ComPtr<IUnknown> object;
        if (FAILED(objects->GetValueAtIndex(i, object.put())) || !object) {
            continue;
        }
        const ComPtr<ICoreWebView2File> file = query<ICoreWebView2File>(object.get());
        if (!file) {
            continue;
        }
        CoTaskString path;
        if (SUCCEEDED(file->get_Path(path.put())) && path.get() != nullptr &&
            *path.get() != L'\0') {
            paths.push_back(to_utf8(path.get()));
        }
    }
    return paths;
}

} // namespace kestrin::win32::wv2
