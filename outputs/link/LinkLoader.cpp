/*
 * Looks up the Link module's entry function, calls it for each new session and turns a failed load
 * or a null session into an exception.
 */
#include "LinkSession.h"

#include "Errors.h"
#include "Module.h"

namespace pulsino {

std::unique_ptr<TLinkSession> MakeLinkSession(double bpm)
{
    // Kept across calls once found; a failed load leaves it null, so the next call tries again.
    static TLinkSessionEntry entry = nullptr;
    if (entry == nullptr) {
        bool found = false;
        entry = reinterpret_cast<TLinkSessionEntry>(LoadModuleEntry(
            {PULSINO_LINK_MODULE_NAME, PULSINO_INSTALL_LIBDIR, PULSINO_LINK_MODULE_BUILD_PATH}, kLinkSessionEntry, found));
        if (entry == nullptr)
            throw Exception(found ? "Pulsino's Link module (" PULSINO_LINK_MODULE_NAME ") cannot be loaded"
                                  : "Pulsino's Link module (" PULSINO_LINK_MODULE_NAME ") is missing");
    }
    std::unique_ptr<TLinkSession> session(entry(bpm));
    if (!session)
        throw Exception("the Link session could not be made");
    return session;
}

} // namespace pulsino
