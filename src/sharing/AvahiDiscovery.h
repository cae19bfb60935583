#pragma once

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>

#include <QObject>
#include <memory>
#include <string>

#include "sharing/AvahiQtPoll.h"
#include "sharing/Discovery.h"

namespace quelm::sharing {

// DNS-SD over mDNS through the Avahi daemon: publishes `_quelm-calm._tcp` with no TXT data and
// browses for it on every interface the daemon serves. Without a daemon (or without D-Bus) it
// waits quietly for one to appear and finds nobody meanwhile.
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
    void publish(AvahiClient* client);
    void browse(AvahiClient* client);
    bool isOwn(const char* name, AvahiLookupResultFlags flags) const;

    AvahiQtPoll poll_;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    std::string instance_;
    std::string published_;
    quint16 port_ = 0;
    bool started_ = false;
    // Deferred reconnections run in this context, so they die with a stop.
    std::unique_ptr<QObject> context_;
};

}  // namespace quelm::sharing
