#include "sharing/AvahiDiscovery.h"

#include <avahi-common/address.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <cerrno>

namespace quelm::sharing {
namespace {

AvahiDiscovery& self(void* userdata) { return *static_cast<AvahiDiscovery*>(userdata); }

// Whether Avahi's `error`, with errno as the failed call left it, refused for want of a descriptor or
// of memory, ours or the daemon's: trying again later may succeed. Any other failure stays as it
// was: a daemon that does not answer is not kept waiting on again and again.
bool refusedForWant(int error) {
    switch (error) {
        case AVAHI_ERR_NO_MEMORY:
        case AVAHI_ERR_TOO_MANY_CLIENTS:
        case AVAHI_ERR_TOO_MANY_OBJECTS:
        case AVAHI_ERR_TOO_MANY_ENTRIES: return true;
        // Avahi reports every failure of D-Bus itself as this one; the system's refusal is in errno.
        case AVAHI_ERR_DBUS_ERROR: return errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS;
        default: return false;
    }
}

}  // namespace

AvahiDiscovery::AvahiDiscovery() = default;

AvahiDiscovery::~AvahiDiscovery() { stop(); }

void AvahiDiscovery::start(const std::string& instance, quint16 port) {
    stop();
    instance_ = instance;
    published_ = instance;
    port_ = port;
    started_ = true;
    connectClient();
}

void AvahiDiscovery::stop() {
    started_ = false;
    backoff_.cancel();
    disconnectClient();
}

void AvahiDiscovery::connectClient() {
    int error = 0;
    errno = 0;
    // The state callback may run inside avahi_client_new, before client_ is set; it uses its argument.
    AvahiClient* client =
        avahi_client_new(poll_.api(), AVAHI_CLIENT_NO_FAIL, &AvahiDiscovery::onClientState, this, &error);
    if (client) {
        client_ = client;
    } else if (refusedForWant(error)) {
        backoff_.failed();
    }
}

void AvahiDiscovery::disconnectClient() {
    // Freeing the client frees its entry group, browser and resolvers, and withdraws the service.
    if (client_) avahi_client_free(client_);
    client_ = nullptr;
    group_ = nullptr;
    browser_ = nullptr;
}

void AvahiDiscovery::retry() {
    if (!started_) return;
    // A client the daemon dropped is made anew; it cannot be freed inside its own callback.
    if (client_ && avahi_client_get_state(client_) == AVAHI_CLIENT_FAILURE) disconnectClient();
    if (!client_) {
        connectClient();
    } else if (avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING) {
        serve(client_);
    }
}

void AvahiDiscovery::onClientState(AvahiClient* client, AvahiClientState state, void* userdata) {
    AvahiDiscovery& d = self(userdata);
    if (!d.started_) return;
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING: d.serve(client); break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            if (d.group_) avahi_entry_group_reset(d.group_);
            break;
        case AVAHI_CLIENT_FAILURE:
            if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) d.backoff_.failed();
            break;
        case AVAHI_CLIENT_CONNECTING: break;
    }
}

void AvahiDiscovery::serve(AvahiClient* client) {
    const bool published = publish(client);
    if (browse(client) && published) {
        backoff_.succeeded();
    } else {
        backoff_.failed();
    }
}

bool AvahiDiscovery::publish(AvahiClient* client) {
    errno = 0;
    if (!group_) group_ = avahi_entry_group_new(client, &AvahiDiscovery::onGroupState, this);
    if (!group_) return !refusedForWant(avahi_client_errno(client));
    const int empty = avahi_entry_group_is_empty(group_);
    if (empty < 0) return !refusedForWant(empty);
    if (!empty) return true;
    for (int attempt = 0; attempt < 8; ++attempt) {
        errno = 0;
        int result = avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                   static_cast<AvahiPublishFlags>(0), published_.c_str(), kServiceType,
                                                   nullptr, nullptr, port_, nullptr);
        if (result == AVAHI_ERR_COLLISION) {
            char* next = avahi_alternative_service_name(published_.c_str());
            published_ = next;
            avahi_free(next);
            continue;
        }
        if (result == AVAHI_OK) result = avahi_entry_group_commit(group_);
        if (!refusedForWant(result)) return true;
        // Made again on the next try, from nothing: what this one holds is unknown.
        avahi_entry_group_free(group_);
        group_ = nullptr;
        return false;
    }
    return true;
}

void AvahiDiscovery::onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
    AvahiDiscovery& d = self(userdata);
    if (!d.started_ || state != AVAHI_ENTRY_GROUP_COLLISION) return;
    // Another machine holds our instance name on the network: publish under the next one.
    char* next = avahi_alternative_service_name(d.published_.c_str());
    d.published_ = next;
    avahi_free(next);
    avahi_entry_group_reset(group);
    if (!d.publish(avahi_entry_group_get_client(group))) d.backoff_.failed();
}

bool AvahiDiscovery::browse(AvahiClient* client) {
    errno = 0;
    if (!browser_) {
        browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kServiceType, nullptr,
                                             static_cast<AvahiLookupFlags>(0), &AvahiDiscovery::onBrowse, this);
    }
    return browser_ || !refusedForWant(avahi_client_errno(client));
}

bool AvahiDiscovery::isOwn(const char* name, AvahiLookupResultFlags flags) const {
    return (flags & AVAHI_LOOKUP_RESULT_OUR_OWN) || published_ == name || instance_ == name;
}

void AvahiDiscovery::onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                              AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                              AvahiLookupResultFlags flags, void* userdata) {
    AvahiDiscovery& d = self(userdata);
    if (!d.started_) return;
    if (event == AVAHI_BROWSER_NEW && !d.isOwn(name, flags)) {
        // The resolver frees itself in its callback; the client frees any left at stop.
        avahi_service_resolver_new(avahi_service_browser_get_client(browser), interface, protocol, name, type, domain,
                                   AVAHI_PROTO_UNSPEC, static_cast<AvahiLookupFlags>(0), &AvahiDiscovery::onResolve,
                                   userdata);
    } else if (event == AVAHI_BROWSER_REMOVE && !d.isOwn(name, flags) && d.onLost) {
        d.onLost(name);
    }
}

void AvahiDiscovery::onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                               AvahiResolverEvent event, const char* name, const char*, const char*, const char*,
                               const AvahiAddress* address, uint16_t port, AvahiStringList*,
                               AvahiLookupResultFlags flags, void* userdata) {
    AvahiDiscovery& d = self(userdata);
    Endpoint endpoint;
    const bool found = event == AVAHI_RESOLVER_FOUND && address && d.started_ && !d.isOwn(name, flags);
    if (found) {
        char text[AVAHI_ADDRESS_STR_MAX];
        avahi_address_snprint(text, sizeof text, address);
        endpoint.instance = name;
        endpoint.address = QHostAddress(QString::fromLatin1(text));
        // A link-local IPv6 address means nothing without the interface it was seen on.
        if (address->proto == AVAHI_PROTO_INET6 && endpoint.address.isLinkLocal()) {
            endpoint.address.setScopeId(QString::number(interface));
        }
        endpoint.port = port;
    }
    avahi_service_resolver_free(resolver);
    if (found && !endpoint.address.isNull() && d.onFound) d.onFound(endpoint);
}

}  // namespace quelm::sharing
