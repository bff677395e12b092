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

TEST(ServerLocation, ARemoteHostGetsTlsUnlessTheUriRefusesItInSoManyWords) {
  using Hosts = std::vector<std::string>;
  const struct {
    Hosts hosts;
    const char* stated;
    const char* environment;
    const char* mode;
  } cases[] = {
      {{"fleet.example"}, "", "", "require"},
      {{"fleet.example"}, "prefer", "", "require"},
      {{"fleet.example"}, "allow", "verify-full", "require"},
      {{"fleet.example"}, "", "disable", "require"},
      {{"fleet.example"}, "", "verify-full", ""},
      {{"fleet.example"}, "disable", "", ""},
      {{"fleet.example"}, "verify-full", "", ""},
      {{"fleet.example"}, "require", "", ""},
      {{"localhost", "10.0.0.5"}, "", "", "require"},
      {{"localhost", "127.0.0.2", "::1", "[::1]", "/run/postgresql", "@abstract", ""}, "", "", ""},
      {{"::ffff:127.0.0.1"}, "prefer", "", ""},
      {{"127.example.org"}, "", "", "require"},
      {{"localhost.example"}, "", "", "require"},
      {{"0:0:0:0:0:0:0:2"}, "", "", "require"},
      {{}, "", "", ""},  // a service's host or libpq's socket: checked once connected
  };
  for (const auto& c : cases) {
    std::string hosts;
    for (const std::string& h : c.hosts) hosts += h + ",";
    EXPECT_EQ(SslModeFor(c.hosts, c.stated, c.environment), c.mode) << hosts << " " << c.stated << " " << c.environment;
  }
  EXPECT_TRUE(PlainTextAllowed("/tmp/folder", ""));
  EXPECT_TRUE(PlainTextAllowed("127.0.0.1", "prefer"));
  EXPECT_TRUE(PlainTextAllowed("fleet.example", "disable"));
  EXPECT_FALSE(PlainTextAllowed("fleet.example", "prefer"));
  EXPECT_FALSE(PlainTextAllowed("192.168.1.20", ""));
}
