#pragma once

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>

#include <string>

#include "sharing/AvahiQtPoll.h"
#include "sharing/Backoff.h"
#include "sharing/Discovery.h"

namespace quelm::sharing {

// DNS-SD over mDNS through the Avahi daemon: publishes `_quelm-calm._tcp` with no TXT data and
// browses for it on every interface the daemon serves. Without a daemon (or without D-Bus) it
// waits quietly for one to appear and finds nobody meanwhile. What the system or the daemon refused
// for want of a descriptor or of memory (the connection to the daemon, the published service, the
// browser) it tries again, less often while it keeps failing, and after the daemon restarts it
// connects anew.
class AvahiDiscovery final : public Discovery {
public:
    static constexpr const char* kServiceType = "_quelm-calm._tcp";

    AvahiDiscovery();
    ~AvahiDiscovery() override;

    void start(const std::string& instance, quint16 port) override;
    void stop() override;

private:
    static void onClientState(AvahiClient* client, AvahiClientState state, void* self);
    static void onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self);
    static void onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                         AvahiLookupResultFlags flags, void* self);
    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                          const char* host, const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                          AvahiLookupResultFlags flags, void* self);

    void connectClient();
    void disconnectClient();
    // Publishes and browses on a running client; whatever it could not do is tried again.
    void serve(AvahiClient* client);
    // False if the service must be tried again: published, on its way or refused for good is true.
    bool publish(AvahiClient* client);
    // False if browsing must be tried again.
    bool browse(AvahiClient* client);
    void retry();
    bool isOwn(const char* name, AvahiLookupResultFlags flags) const;

    AvahiQtPoll poll_;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    std::string instance_;
    std::string published_;
    quint16 port_ = 0;
    bool started_ = false;
    Backoff backoff_{[this] { retry(); }};
};

}  // namespace quelm::sharing
