// The snmpd launcher and the in-process SNMP responder.
#include "qvemu/snmp_peer.h"

#include <fcntl.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/snmp.h"
#include "platform/socket.h"

// Provides two SNMP peers for tests. SnmpAgent writes a configuration, spawns a real snmpd on it
// and is ready once WaitReady has had an answer to a real request. SnmpResponder answers from a
// thread in this process, and its mode picks correct, missing or misleading replies. Its Run loop
// records each datagram, parses it, lets Response encode an answer from the parsed request and
// sends that to the sender. Both stop their process or thread in the destructor.
extern char** environ;

namespace qvemu::bidi {

bool SnmpAgent::Available() { return ::access(kSnmpdPath, X_OK) == 0; }

// Does not wait for the daemon and reports no spawn failure; call WaitReady before relying on it.
SnmpAgent::SnmpAgent(const std::filesystem::path& dir, const std::string& address, uint16_t port,
                     const std::string& oid, const std::string& value)
    : address_(address), oid_(oid), port_(port) {
  std::filesystem::create_directories(dir);
  const std::string conf = (dir / "snmpd.conf").string();
  const std::string pid = (dir / "snmpd.pid").string();
  const std::string log = (dir / "snmpd.log").string();
  {
    // The inner scope closes and flushes the file before the spawn, otherwise snmpd could read an
    // incomplete configuration.
    std::ofstream out(conf);
    out << "agentaddress udp:" << address << ":" << port << "\n"
        << "rocommunity public 127.0.0.1\n"
        << "override ." << oid << " octet_str \"" << value << "\"\n";
  }
  // Everything is prepared before the spawn; the child only execs.
  std::vector<std::string> env{"SNMP_PERSISTENT_DIR=" + dir.string(), "MIBS=", "HOME=" + dir.string(),
                               "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  // The pointers refer into the strings of env, so env must not change or go away before the
  // spawn. The same holds for args and argv, and both arrays must end in a null pointer.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // With -f snmpd stays in the foreground, so the spawned pid is the daemon itself and the
  // destructor can signal and reap it. -C keeps the default configuration files out, leaving only
  // the one given by -c.
  std::vector<std::string> args{kSnmpdPath, "-f", "-Lo", "-C", "-c", conf, "-p", pid};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they were added: descriptor 1 must be the log before it is
  // duplicated onto 2.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = -1;
  // posix_spawn returns an error number rather than -1. After a failure pid_ is not set, and
  // WaitReady and the destructor act only on a positive pid.
  if (posix_spawn(&child, kSnmpdPath, &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = child;
  posix_spawn_file_actions_destroy(&actions);
}

// Waiting after the signal reaps the child, and the daemon has ended by the time the destructor
// returns.
SnmpAgent::~SnmpAgent() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Probes with single requests, 50 ms apart, until one succeeds. The deadline is checked only
// between probes, so the call can overrun it by one probe and one pause; a timeout of 0 sends no
// probe.
bool SnmpAgent::WaitReady(int timeoutMs) const {
  if (pid_ <= 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    qv::platform::SnmpGetRequest r;
    r.ipv4 = qv::platform::ParseIpv4(address_);
    r.port = port_;
    r.oid = oid_;
    r.retries = 0;
    if (qv::platform::SnmpGet(r).error == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

namespace {

// The port stays 0 in the zeroed address, so the system picks a free one, which getsockname then
// reads back. Returns -1 on failure; otherwise the caller owns the descriptor.
int BindUdp(const std::string& address, uint16_t* bound) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = qv::platform::ParseIpv4(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (bound) *bound = ntohs(a.sin_port);
  return fd;
}

// The community points at a string literal, so nothing may write to it or free it. Its length
// leaves out the terminator.
void Session(netsnmp_session* s) {
  snmp_sess_init(s);
  s->version = SNMP_VERSION_2c;
  s->community = reinterpret_cast<u_char*>(const_cast<char*>("public"));
  s->community_len = 6;
}

// Works on a clone, so the caller keeps its request and can build several answers from it. The
// clone keeps the requested OID, and only its first variable gets a value: 7 for integer, where
// value is ignored, or else the string. Any failure gives an empty vector.
std::vector<uint8_t> Response(netsnmp_pdu* request, long reqid, bool integer, const std::string& value) {
  netsnmp_pdu* pdu = snmp_clone_pdu(request);
  if (!pdu || !pdu->variables) {
    if (pdu) snmp_free_pdu(pdu);
    return {};
  }
  pdu->command = SNMP_MSG_RESPONSE;
  pdu->reqid = reqid;
  if (integer) {
    long v = 7;
    snmp_set_var_typed_value(pdu->variables, ASN_INTEGER, &v, sizeof v);
  } else {
    snmp_set_var_typed_value(pdu->variables, ASN_OCTET_STR, value.data(), value.size());
  }
  netsnmp_session session;
  Session(&session);
  size_t capacity = 2048, offset = 0;
  // The buffer must come from malloc because snmp_build may reallocate it; pointer and capacity
  // are therefore read again afterwards.
  u_char* buffer = static_cast<u_char*>(std::malloc(capacity));
  std::vector<uint8_t> out;
  if (buffer && snmp_build(&buffer, &capacity, &offset, &session, pdu) == 0) {
    // Forward encoding fills the buffer from the start, reverse encoding from the end: with
    // capacity 2048 and offset 50 the message lies in bytes 1998 to 2047.
    if (pdu->flags & UCD_MSG_FLAG_FORWARD_ENCODE)
      out.assign(buffer, buffer + offset);
    else
      out.assign(buffer + capacity - offset, buffer + capacity);
  }
  std::free(buffer);
  snmp_free_pdu(pdu);
  return out;
}

}  // namespace

// The thread starts last, since Run reads the descriptors. If the main socket could not be bound,
// Run ends at once.
SnmpResponder::SnmpResponder(const std::string& address, Mode mode, std::string value)
    : mode_(mode), value_(std::move(value)) {
  fd_ = BindUdp(address, &port_);
  other_ = BindUdp(address, nullptr);
  thread_ = std::thread([this] { Run(); });
}

// Join comes before the closes, so that Run never polls a descriptor that is closed or already
// reused.
SnmpResponder::~SnmpResponder() {
  stop_ = true;
  thread_.join();
  if (fd_ >= 0) ::close(fd_);
  if (other_ >= 0) ::close(other_);
}

std::vector<std::vector<uint8_t>> SnmpResponder::datagrams() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return datagrams_;
}

void SnmpResponder::Run() {
  uint8_t datagram[4096];
  while (!stop_ && fd_ >= 0) {
    // The 20 ms limit lets the loop notice stop_ when no traffic comes.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    long n = ::recvfrom(fd_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) continue;
    {
      // Recorded and counted before parsing, so datagrams that are not valid SNMP show up too.
      std::lock_guard<std::mutex> lock(mutex_);
      datagrams_.emplace_back(datagram, datagram + n);
    }
    ++requests_;
    netsnmp_session session;
    Session(&session);
    // Allocated on the heap because snmp_free_pdu releases the structure itself along with its
    // contents.
    auto* request = static_cast<netsnmp_pdu*>(std::calloc(1, sizeof(netsnmp_pdu)));
    if (!request) continue;
    if (snmp_parse(nullptr, &session, request, datagram, static_cast<size_t>(n)) != 0) {
      snmp_free_pdu(request);
      continue;
    }
    auto send = [&](int fd, const std::vector<uint8_t>& bytes) {
      ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    };
    switch (mode_) {
      case Mode::kOctetString: send(fd_, Response(request, request->reqid, false, value_)); break;
      case Mode::kInteger: send(fd_, Response(request, request->reqid, true, value_)); break;
      case Mode::kSilent: break;
      // The order is the test: a client must pass over both bad datagrams to reach the good one.
      // The reply with the wrong id carries an integer, so a client that accepts it can be told
      // from one that returns value_.
      case Mode::kWrongIdFirst:
        send(fd_, {0x30, 0x03, 0x02, 0x01, 0x00});  // not a message at all
        send(fd_, Response(request, request->reqid + 1, true, value_));
        send(fd_, Response(request, request->reqid, false, value_));
        break;
      // The answer itself is correct but leaves from the second socket, so its source port is not
      // the one the client asked.
      case Mode::kOtherPort: send(other_, Response(request, request->reqid, false, value_)); break;
    }
    snmp_free_pdu(request);
  }
}

}  // namespace qvemu::bidi
