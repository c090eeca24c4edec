// Stand-ins for MangoHud's library, one per way it can (or cannot) be
// entered by the Vulkan loader. Built three times with one of
// FAKE_LAYER_NEGOTIATE, FAKE_LAYER_OVERLAY or FAKE_LAYER_NONE; nothing here
// is ever loaded, the tests only read the symbol tables.
#define EXPORT extern "C" __attribute__((visibility("default")))
#define HIDDEN extern "C" __attribute__((visibility("hidden")))

#if defined(FAKE_LAYER_NEGOTIATE)
EXPORT int vkNegotiateLoaderLayerInterfaceVersion(void*)
{
    return 0;
}
#elif defined(FAKE_LAYER_OVERLAY)
EXPORT void* overlay_GetInstanceProcAddr(void*, const char*)
{
    return nullptr;
}
EXPORT void* overlay_GetDeviceProcAddr(void*, const char*)
{
    return nullptr;
}
#else
// Near misses: the negotiation function only referenced, one overlay entry
// point exported and the other hidden.
extern "C" int vkNegotiateLoaderLayerInterfaceVersion(void*);
EXPORT void* overlay_GetInstanceProcAddr(void*, const char*)
{
    return nullptr;
}
HIDDEN void* overlay_GetDeviceProcAddr(void*, const char*)
{
    return nullptr;
}
EXPORT int fake_layer_call(void* p)
{
    return vkNegotiateLoaderLayerInterfaceVersion(p);
}
#endif
