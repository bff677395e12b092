#include "core/logbook/server_location.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace riventar::logbook;

TEST(ServerLocation, PasswordsAreFoundAndHiddenWhereverTheUriHoldsThem) {
  const struct {
    std::string uri;
    std::string password;
    std::string redacted;
  } cases[] = {
      {"postgresql://fleet.example/riventar", "", "postgresql://fleet.example/riventar"},
      {"postgresql:///?service=fleet", "", "postgresql:///?service=fleet"},
      {"postgresql://anna@fleet.example/db", "", "postgresql://anna@fleet.example/db"},
      {"postgresql://anna:s%40cr%3At@fleet.example:5433/db?sslmode=verify-full", "s@cr:t",
       "postgresql://anna:***@fleet.example:5433/db?sslmode=verify-full"},
      {"POSTGRES://anna:pw@h/db", "pw", "POSTGRES://anna:***@h/db"},
      {"postgresql://h/db?user=anna&password=pw2&sslmode=require", "pw2",
       "postgresql://h/db?user=anna&password=***&sslmode=require"},
      {"postgresql://anna:one@h/db?password=two", "two", "postgresql://anna:***@h/db?password=***"},
      {"postgresql://anna:@h/db", "", "postgresql://anna:***@h/db"},
      {"postgresql://anna:a:b@h/db", "a:b", "postgresql://anna:***@h/db"},
      {"postgresql://h/db?pass%77ord=x", "x", "postgresql://h/db?pass%77ord=***"},
      // libpq reads no password where a '/' comes before the '@', but the text shows one.
      {"postgresql://anna:pa/ss@h/db", "pa/ss", "postgresql://anna:***@h/db"},
      {"postgresql://anna:a/b:c@h:5432/db?sslmode=require", "a/b:c", "postgresql://anna:***@h:5432/db?sslmode=require"},
      {"postgresql://anna:p?w@h/db", "p?w", "postgresql://anna:***@h/db"},
      {"postgresql://h:5432/db?user=anna@example", "", "postgresql://h:5432/db?user=anna@example"},
      {"/home/anna/logbook.sqlite", "", "/home/anna/logbook.sqlite"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PasswordIn(c.uri), c.password) << c.uri;
    EXPECT_EQ(RedactedLocation(c.uri), c.redacted) << c.uri;
  }
}

TEST(ServerLocation, ScrubbedTakesThePasswordOutOfAnyText) {
  const std::string uri = "postgresql://anna:p%40ss@fleet.example/db";
  const struct {
    std::string text;
    std::string scrubbed;
  } cases[] = {
      {"password authentication failed for user \"anna\"", "password authentication failed for user \"anna\""},
      {"cannot open " + uri, "cannot open postgresql://anna:***@fleet.example/db"},
      {"bad value p@ss here", "bad value *** here"},
      {"host=h password=p@ss dbname=db", "host=h password=*** dbname=db"},
      {"password='it\\'s me' user=x", "password=*** user=x"},
      {"password=other user=x", "password=*** user=x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Scrubbed(c.text, uri), c.scrubbed) << c.text;
}

TEST(ServerLocation, OnlyTheSchemesOfLibpqAreServers) {
  for (const char* yes : {"postgresql://h/db", "postgres://h", "postgresql:///?service=fleet", "PostgreSQL://h"})
    EXPECT_TRUE(IsServerLocation(yes)) << yes;
  for (const char* no : {"", "logbook.sqlite", "/tmp/postgresql://x", "postgresql:/h", "host=h dbname=db"})
    EXPECT_FALSE(IsServerLocation(no)) << no;
}

TEST(ServerLocation, ARemoteHostGetsTlsThatProvesTheServerUnlessTheUriRefusesItInSoManyWords) {
  using Endpoints = std::vector<ServerEndpoint>;
  const Endpoints remote = {{"fleet.example", ""}};
  const TlsSettings none, bound{"require", "require", ""}, verified{"verify-full", "", "/home/a/.postgresql/root.crt"};
  const struct {
    Endpoints endpoints;
    const char* stated;
    const char* inEffect;
    const char* root;
    TlsSettings settings;
  } cases[] = {
      {remote, "", "prefer", "", bound},
      {remote, "prefer", "prefer", "", bound},
      {remote, "require", "require", "", bound},  // any certificate: the channel binding proves the server
      {remote, "", "disable", "", bound},         // a service file's or PGSSLMODE's disable is no refusal
      {remote, "", "verify-full", "", {"verify-full", "require", ""}},
      {remote, "", "prefer", "/home/a/.postgresql/root.crt", verified},
      {remote, "", "require", "/home/a/.postgresql/root.crt", verified},
      {remote, "", "verify-ca", "system", {"verify-ca", "", "system"}},
      {remote, "disable", "disable", "", none},
      {{{"localhost", "10.0.0.5"}}, "", "prefer", "", bound},  // a remote address under a local name
      {{{"fleet.example", "127.0.0.1"}}, "", "prefer", "", bound},
      {{{"localhost", ""}, {"10.0.0.5", ""}}, "", "prefer", "", bound},
      {{{"localhost", "127.0.0.2"}, {"::1", ""}, {"[::1]", ""}, {"/run/postgresql", ""}, {"@abstract", ""}, {"", ""}},
       "",
       "prefer",
       "",
       none},
      {{{"::ffff:127.0.0.1", ""}}, "prefer", "prefer", "", none},
      {{{"127.example.org", ""}}, "", "prefer", "", bound},
      {{{"localhost.example", ""}}, "", "prefer", "", bound},
      {{{"0:0:0:0:0:0:0:2", ""}}, "", "prefer", "", bound},
  };
  for (const auto& c : cases) {
    std::string where;
    for (const ServerEndpoint& e : c.endpoints) where += e.host + "/" + e.address + ",";
    const TlsSettings got = TlsFor(c.endpoints, c.stated, c.inEffect, c.root);
    EXPECT_EQ(got.sslMode, c.settings.sslMode) << where << " " << c.stated << " " << c.inEffect;
    EXPECT_EQ(got.channelBinding, c.settings.channelBinding) << where << " " << c.stated << " " << c.inEffect;
    EXPECT_EQ(got.rootCertificate, c.settings.rootCertificate) << where << " " << c.stated << " " << c.inEffect;
  }
  EXPECT_TRUE(PlainTextAllowed({"/tmp/folder", ""}, ""));
  EXPECT_TRUE(PlainTextAllowed({"127.0.0.1", ""}, "prefer"));
  EXPECT_TRUE(PlainTextAllowed({"fleet.example", ""}, "disable"));
  EXPECT_FALSE(PlainTextAllowed({"fleet.example", ""}, "prefer"));
  EXPECT_FALSE(PlainTextAllowed({"localhost", "192.168.1.20"}, ""));
  EXPECT_FALSE(PlainTextAllowed({"192.168.1.20", ""}, ""));
}

TEST(ServerLocation, EndpointsPairTheHostAndAddressListsAsLibpqDoes) {
  const struct {
    const char* hosts;
    const char* addresses;
    std::vector<ServerEndpoint> endpoints;
  } cases[] = {
      {"", "", {{"", ""}}},
      {"a,b", "", {{"a", ""}, {"b", ""}}},
      {"", "10.0.0.1,10.0.0.2", {{"", "10.0.0.1"}, {"", "10.0.0.2"}}},
      {"a,,c", "1.1.1.1,2.2.2.2,3.3.3.3", {{"a", "1.1.1.1"}, {"", "2.2.2.2"}, {"c", "3.3.3.3"}}},
  };
  for (const auto& c : cases) {
    const std::vector<ServerEndpoint> got = EndpointsOf(c.hosts, c.addresses);
    ASSERT_EQ(got.size(), c.endpoints.size()) << c.hosts << " " << c.addresses;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].host, c.endpoints[i].host);
      EXPECT_EQ(got[i].address, c.endpoints[i].address);
    }
  }
}
