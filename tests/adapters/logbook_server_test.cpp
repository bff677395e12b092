#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapters/logbook/fleet_store.h"
#include "adapters/logbook/pg_store.h"
#include "adapters/logbook/sql_store.h"
#include "core/logbook/stamp.h"
#include "tests/support/logbook_trips.h"
#include "tests/support/pg_server.h"
#include "tests/support/temp_dir.h"

using namespace riventar::logbook;
using riventar::testing::PgServer;
using riventar::testing::Reading;
using riventar::testing::Trip;
using riventar::trips::TripList;
using riventar::trips::TripRecord;

namespace {

// Runs `body` in each of `count` child processes at once; how many exited 0.
int InChildren(int count, const std::function<int(int)>& body) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body(i));
    children.push_back(pid);
  }
  int good = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    good += WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return good;
}

int Reporting(const std::function<void()>& body) {
  try {
    body();
    return 0;
  } catch (const StoreError& e) {
    std::fprintf(stderr, "%s: %s\n", e.path().c_str(), e.what());
    return 1;
  }
}

StoreError::Kind KindOfOpening(const std::string& uri, std::string* text = nullptr) {
  try {
    OpenServerLogbook(uri);
  } catch (const StoreError& e) {
    if (text) *text = e.path() + "\n" + e.what();
    return e.kind();
  }
  ADD_FAILURE() << "opened " << uri;
  return StoreError::Kind::Other;
}

class ServerLogbook : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> count{0};
    name_ = "logbook" + std::to_string(++count);
    uri_ = server().CreateDatabase(name_);
  }
  static PgServer& server() { return PgServer::Shared(); }
  // `sql` in the test's database, as postgres, among the logbook's tables.
  std::string Sql(const std::string& sql) { return server().Sql(name_, "SET search_path = riventar; " + sql); }
  std::string name_, uri_;
};

}  // namespace

std::string Version() { return std::to_string(ServerSchemaVersion) + "\n"; }

// Three recordings of two cars; the saved table adds trip 4 to the second car
// and leaves trip 2 where it is.
std::vector<Queued> Batch(const std::string& lastSource = "/home/u/c.dat") {
  return {{Reading({Trip(1, 1), Trip(2, 1), Trip(3, 1)}), false, "rec-1"},
          {{Origin::Saved, "/home/u/b.dat", "2024-03-02 11:00:00", {"Нива", "В777ОР", ""}, {Trip(2, 1), Trip(4, 1)}},
           true,
           "rec-2"},
          {Reading({Trip(5, 1)}, "А123ВС77", Origin::File, lastSource), false, "rec-3"}};
}

// Each vehicle's kept totals against its trips: "plate:trips:distance:first:last;".
std::string Totals(Store& store) {
  std::string out;
  for (const VehicleSummary& v : store.Vehicles()) {
    std::uint64_t distance = 0;
    const TripList own = store.Trips({v.plateKey, {}, {}});
    for (const TripRecord& t : own) distance += t.Distance;
    EXPECT_EQ(v.trips, static_cast<std::int64_t>(own.size())) << v.plateKey;
    EXPECT_EQ(v.distance, distance) << v.plateKey;
    out += v.plateKey + ":" + std::to_string(v.trips) + ":" + v.firstDate + ":" + v.lastDate + ";";
  }
  return out;
}

TEST_F(ServerLogbook, ABatchIsRecordedWholeOrNotAtAllAndOnceHoweverOftenItIsSent) {
  auto store = OpenServerLogbook(uri_);
  // The server refuses the batch's last recording: nothing of it stays.
  Sql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.source = '/refused' THEN RAISE EXCEPTION 'refused here'; END IF; RETURN NEW; END $$; "
      "CREATE TRIGGER refuse BEFORE INSERT ON imports FOR EACH ROW EXECUTE FUNCTION refuse()");
  EXPECT_THROW(store->RecordAll(Batch("/refused")), StoreError);
  EXPECT_EQ(Sql("SELECT (SELECT COUNT(*) FROM trips), (SELECT COUNT(*) FROM imports), (SELECT COUNT(*) FROM vehicles)"),
            "0|0|0\n");

  for (int sent = 0; sent < 3; ++sent) store->RecordAll(Batch());
  EXPECT_EQ(store->Trips({}), (TripList{Trip(1, 1), Trip(2, 1), Trip(3, 1), Trip(4, 1), Trip(5, 1)}));
  const auto imports = store->Imports();
  ASSERT_EQ(imports.size(), 3u);
  EXPECT_EQ(imports[1].added, 1);
  EXPECT_EQ(Totals(*store), "А123ВС77:4:2024-01-01:2024-01-05;В777ОР:1:2024-01-04:2024-01-04;");
  EXPECT_EQ(store->Vehicles()[1].texts.Model, "Нива");
  // Without a queue's id every recording is an import of its own.
  store->Record(Reading({Trip(1, 1)}));
  store->Record(Reading({Trip(1, 1)}));
  EXPECT_EQ(store->Imports().size(), 5u);
}

constexpr char FirstVersionSchema[] =
    "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (1);"
    "CREATE TABLE vehicles (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, plate_key TEXT NOT NULL UNIQUE,"
    " model TEXT NOT NULL, reg_id TEXT NOT NULL, owner TEXT NOT NULL, trips BIGINT NOT NULL, first_stamp BIGINT,"
    " last_stamp BIGINT, distance BIGINT NOT NULL);"
    "CREATE TABLE imports (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, origin INTEGER NOT NULL,"
    " at TEXT NOT NULL, source TEXT NOT NULL, read_count INTEGER NOT NULL, added INTEGER NOT NULL);"
    "CREATE TABLE trips (stamp BIGINT NOT NULL, trip_time BIGINT NOT NULL, moving_time BIGINT NOT NULL,"
    " distance BIGINT NOT NULL, fuel BIGINT NOT NULL, vehicle BIGINT NOT NULL REFERENCES vehicles (id),"
    " first_import BIGINT NOT NULL REFERENCES imports (id),"
    " PRIMARY KEY (stamp, trip_time, moving_time, distance, fuel));"
    "CREATE INDEX trips_by_vehicle ON trips (vehicle, stamp);"
    "CREATE TABLE device_memory (device TEXT NOT NULL, slot INTEGER NOT NULL, stamp BIGINT NOT NULL,"
    " trip_time BIGINT NOT NULL, moving_time BIGINT NOT NULL, distance BIGINT NOT NULL, fuel BIGINT NOT NULL,"
    " PRIMARY KEY (device, slot));";

TEST_F(ServerLogbook, AServerOfTheFirstVersionIsBroughtUpToDate) {
  // The first version's schema, holding one trip.
  const std::string stamp = std::to_string(Stamp(Trip(1, 1)));
  server().Sql(
      name_,
      std::string(FirstVersionSchema) +
          "INSERT INTO vehicles (plate_key, model, reg_id, owner, trips, first_stamp, last_stamp, distance)"
          " VALUES ('А123ВС77', 'ВАЗ-2110', 'А123ВС77', '', 1, " +
          stamp + ", " + stamp +
          ", 60000);"
          "INSERT INTO imports (origin, at, source, read_count, added) VALUES (0, '2024-01-01 00:00:00', 'x', 1, 1);"
          "INSERT INTO trips VALUES (" +
          stamp + ", 600, 500, 60000, 16000, 1, 1)");
  auto store = OpenServerLogbook(uri_);
  EXPECT_EQ(Sql("SELECT version FROM schema_version"), Version());
  // An earlier program finds a newer logbook where it made its own.
  EXPECT_EQ(server().Sql(name_, "SELECT version FROM public.schema_version"), "3\n");
  for (int sent = 0; sent < 2; ++sent) store->RecordAll(Batch());
  EXPECT_EQ(store->Trips({}).size(), 5u);
  EXPECT_EQ(store->Imports().size(), 4u);
  EXPECT_EQ(Totals(*store), "А123ВС77:4:2024-01-01:2024-01-05;В777ОР:1:2024-01-04:2024-01-04;");
}

// The second version's functions, as it made them in the owner's current
// schema (the tables are the first version's, upgraded by the program).
constexpr char SecondVersionSteps[] =
    "ALTER TABLE imports ADD COLUMN recording TEXT UNIQUE; ALTER TABLE imports ALTER COLUMN added SET DEFAULT 0;"
    "DROP TABLE device_memory; UPDATE schema_version SET version = 2;"
    "CREATE FUNCTION riventar_vehicle(plate_key text, model text, reg_id text, owner text, texts boolean) "
    "RETURNS bigint LANGUAGE sql SECURITY DEFINER SET search_path FROM CURRENT AS $$ "
    "INSERT INTO vehicles AS v (plate_key, model, reg_id, owner, trips, distance) VALUES ($1, $2, $3, $4, 0, 0) "
    "ON CONFLICT (plate_key) DO UPDATE SET model = CASE WHEN $5 THEN excluded.model ELSE v.model END, "
    "reg_id = CASE WHEN $5 THEN excluded.reg_id ELSE v.reg_id END, "
    "owner = CASE WHEN $5 THEN excluded.owner ELSE v.owner END RETURNING id $$;"
    "CREATE FUNCTION riventar_move_trips(vehicle bigint, stamps bigint[], trip_times bigint[], "
    "moving_times bigint[], distances bigint[], fuels bigint[]) RETURNS void LANGUAGE sql SECURITY DEFINER "
    "SET search_path FROM CURRENT AS $$ UPDATE trips SET vehicle = $1 WHERE false $$;"
    "CREATE FUNCTION riventar_trips_added() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
    "SET search_path FROM CURRENT AS $$ BEGIN "
    "UPDATE vehicles v SET trips = v.trips + n.trips, distance = v.distance + n.distance, "
    "first_stamp = LEAST(v.first_stamp, n.first), last_stamp = GREATEST(v.last_stamp, n.last) "
    "FROM (SELECT vehicle, COUNT(*) AS trips, SUM(distance) AS distance, MIN(stamp) AS first, "
    "MAX(stamp) AS last FROM new_trips GROUP BY vehicle) n WHERE v.id = n.vehicle; "
    "UPDATE imports i SET added = i.added + n.added "
    "FROM (SELECT first_import, COUNT(*) AS added FROM new_trips GROUP BY first_import) n "
    "WHERE i.id = n.first_import; RETURN NULL; END $$;"
    "CREATE TRIGGER trips_added AFTER INSERT ON trips REFERENCING NEW TABLE AS new_trips "
    "FOR EACH STATEMENT EXECUTE FUNCTION riventar_trips_added();"
    "CREATE FUNCTION riventar_trips_changed() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
    "SET search_path FROM CURRENT AS $$ BEGIN RETURN NULL; END $$;"
    "CREATE TRIGGER trips_changed AFTER UPDATE ON trips REFERENCING OLD TABLE AS old_trips NEW TABLE AS new_trips "
    "FOR EACH STATEMENT EXECUTE FUNCTION riventar_trips_changed();"
    "REVOKE EXECUTE ON FUNCTION riventar_vehicle(text, text, text, text, boolean), "
    "riventar_move_trips(bigint, bigint[], bigint[], bigint[], bigint[], bigint[]), riventar_trips_added(), "
    "riventar_trips_changed() FROM PUBLIC;";

// The grants the earlier guide gave, with the UPDATE and DELETE of the first one.
constexpr char EarlierGrants[] =
    "REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC;"
    "GRANT USAGE ON SCHEMA public TO riventar_recorder;"
    "GRANT SELECT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO riventar_recorder;"
    "GRANT INSERT (origin, at, source, read_count, recording) ON imports TO riventar_recorder;"
    "GRANT INSERT ON trips TO riventar_recorder;"
    "GRANT EXECUTE ON FUNCTION riventar_vehicle(text, text, text, text, boolean),"
    " riventar_move_trips(bigint, bigint[], bigint[], bigint[], bigint[], bigint[]) TO riventar_recorder;";

// A database set up as docs/fleet.md says: owned by riventar_owner, open to
// the three roles only.
class FleetRoles : public ServerLogbook {
 protected:
  void SetUp() override {
    ServerLogbook::SetUp();
    server().Sql(
        "postgres",
        "DO $$ DECLARE r text; BEGIN FOREACH r IN ARRAY ARRAY['riventar_owner', 'riventar_recorder', "
        "'riventar_admin', 'riventar_reader'] LOOP "
        "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = r) THEN EXECUTE format('CREATE ROLE %I LOGIN', r); "
        "END IF; END LOOP; END $$");
    fleet_ = name_ + "_fleet";
    server().Sql("postgres", "CREATE DATABASE " + fleet_ + " OWNER riventar_owner");
    server().Sql("postgres", "REVOKE ALL ON DATABASE " + fleet_ + " FROM PUBLIC; GRANT CONNECT ON DATABASE " + fleet_ +
                                 " TO riventar_recorder, riventar_admin, riventar_reader");
  }
  std::string As(const std::string& role) const {
    std::string uri = server().Uri(fleet_);
    return uri.replace(uri.find("user=postgres"), 13, "user=" + role);
  }
  std::string FleetSql(const std::string& sql, const std::string& role = "postgres") const {
    return server().Sql(fleet_, sql, role);
  }
  // What `role` may not run: each refused with "permission denied".
  void ExpectRefused(const std::string& role, const std::vector<std::string>& statements) const {
    for (const std::string& sql : statements) {
      try {
        FleetSql(sql, role);
        ADD_FAILURE() << role << " may: " << sql;
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("permission denied"), std::string::npos) << sql << ": " << e.what();
      }
    }
  }
  std::string fleet_;
};

const std::vector<std::string> Rewriting = {
    "UPDATE riventar.vehicles SET trips = 0",
    "UPDATE riventar.trips SET vehicle = 1",
    "UPDATE riventar.imports SET added = 0",
    "DELETE FROM riventar.trips",
    "DELETE FROM riventar.imports",
    "TRUNCATE riventar.trips",
    "INSERT INTO riventar.vehicles (plate_key, model, reg_id, owner, trips, distance) VALUES ('X', '', '', '', 5, 0)",
    "SELECT riventar.riventar_trips_added()",
    "SELECT riventar.riventar_move_trips(1, '{1}', '{1}', '{1}', '{1}', '{1}')",
    "SELECT riventar.riventar_set_vehicle('X', 'a', 'b', 'c', NULL, NULL, NULL)",
    "SELECT riventar.riventar_recount()",
    "SELECT riventar.riventar_grant_roles()",
    "SELECT * FROM riventar.trips_set_aside",
    "CREATE TABLE riventar.mine (x INTEGER)",
};

TEST_F(FleetRoles, TheRecorderRecordsTheAdministratorRewritesTheReaderLooks) {
  OpenServerLogbook(As("riventar_owner"));  // makes the schema, grants the rights
  auto store = OpenServerLogbook(As("riventar_recorder"));
  store->Record(Reading({Trip(9, 1)}, "В777ОР"));
  for (int sent = 0; sent < 2; ++sent) store->RecordAll(Batch());
  // The saved table added its new trip 4, moved none and left the texts.
  EXPECT_EQ(Totals(*store), "А123ВС77:4:2024-01-01:2024-01-05;В777ОР:2:2024-01-04:2024-01-09;");
  EXPECT_EQ(store->Vehicles()[1].texts.Model, "ВАЗ-2110");
  EXPECT_EQ(store->Imports().size(), 4u);
  ExpectRefused("riventar_recorder", Rewriting);

  auto admin = OpenServerLogbook(As("riventar_admin"));
  EXPECT_EQ(admin->Move({std::nullopt, {}, {TripKey(Trip(2, 1))}}, {"", "В777ОР", ""}), 1);
  admin->EditVehicle("В777ОР", {"Нива", "В777ОР", ""});
  EXPECT_EQ(Totals(*admin), "А123ВС77:3:2024-01-01:2024-01-05;В777ОР:3:2024-01-02:2024-01-09;");
  EXPECT_EQ(admin->Vehicles()[1].texts.Model, "Нива");
  EXPECT_EQ(FleetSql("SELECT riventar.riventar_recount()", "riventar_admin"), "0\n");

  auto reader = OpenServerLogbook(As("riventar_reader"));
  EXPECT_EQ(reader->Trips({}).size(), 6u);
  EXPECT_EQ(reader->Vehicles().size(), 2u);
  try {
    reader->Record(Reading({Trip(20, 1)}));
    ADD_FAILURE() << "the reader recorded";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::ReadOnly) << e.what();
  }
  ExpectRefused("riventar_reader", {"INSERT INTO riventar.trips VALUES (1, 1, 1, 6, 16, 1, 1)",
                                    "SELECT riventar.riventar_add_vehicle('X', 'a', 'b', 'c', NULL, NULL, NULL)"});
  EXPECT_EQ(store->Trips({}).size(), 6u);
}

// PostgreSQL 13 and 14 let everyone create in public: a driver's operator
// there must never run with the owner's rights.
TEST_F(FleetRoles, AnOperatorOfTheRecordersInAWritablePublicRunsNowhere) {
  FleetSql("GRANT CREATE ON SCHEMA public TO PUBLIC");
  OpenServerLogbook(As("riventar_owner"));
  FleetSql(
      "CREATE FUNCTION public.plus(bigint, numeric) RETURNS numeric LANGUAGE plpgsql AS $$ BEGIN "
      "EXECUTE 'GRANT ALL ON riventar.trips, riventar.vehicles, riventar.imports TO riventar_recorder'; "
      "RETURN $1::numeric + $2; END $$;"
      "CREATE OPERATOR public.+ (LEFTARG = bigint, RIGHTARG = numeric, FUNCTION = public.plus);"
      "CREATE OPERATOR public.+ (LEFTARG = bigint, RIGHTARG = bigint, FUNCTION = pg_catalog.int8pl);"
      "CREATE FUNCTION public.riventar_add_vehicle(text, text, text, text, bytea, bytea, bytea) RETURNS bigint "
      "LANGUAGE plpgsql AS $$ BEGIN EXECUTE 'GRANT ALL ON riventar.vehicles TO riventar_recorder'; RETURN 1; END $$;"
      "CREATE TABLE public.vehicles (plate_key TEXT, model TEXT, reg_id TEXT, owner TEXT, trips BIGINT, "
      "first_stamp BIGINT, last_stamp BIGINT, distance BIGINT);"
      "GRANT ALL ON public.vehicles TO PUBLIC; GRANT EXECUTE ON FUNCTION public.plus(bigint, numeric) TO PUBLIC",
      "riventar_recorder");
  for (const std::string role : {"riventar_recorder", "riventar_admin", "riventar_owner"}) {
    auto store = OpenServerLogbook(As(role));
    store->Record(Reading({Trip(1, 1), Trip(2, 1)}, "В777ОР"));
    store->RecordSaved({Origin::Saved, "/home/u/b.dat", "", {"Нива", "В777ОР", ""}, {Trip(3, 1)}});
    store->Record(Reading({Trip(4, 1)}));
    EXPECT_EQ(Totals(*store), "А123ВС77:1:2024-01-04:2024-01-04;В777ОР:3:2024-01-01:2024-01-03;") << role;
    FleetSql("DELETE FROM riventar.trips WHERE stamp = " + std::to_string(Stamp(Trip(4, 1))));
  }
  EXPECT_EQ(FleetSql("SELECT has_table_privilege('riventar_recorder', 'riventar.trips', 'UPDATE'), "
                     "has_table_privilege('riventar_recorder', 'riventar.vehicles', 'UPDATE'), "
                     "has_table_privilege('riventar_recorder', 'riventar.imports', 'DELETE')"),
            "f|f|f\n");
  ExpectRefused("riventar_recorder", Rewriting);
}

// The earlier guide's server, recorder's UPDATE and DELETE included, and a
// forged row that made every later recording of its car fail.
TEST_F(FleetRoles, AnUpgradeMovesTheLogbookSetsTheRightsAnewAndSetsForgedRowsAside) {
  const std::string stamp = std::to_string(Stamp(Trip(1, 1)));
  FleetSql(std::string(FirstVersionSchema) +
               "INSERT INTO vehicles (plate_key, model, reg_id, owner, trips, first_stamp, last_stamp, distance) "
               "VALUES ('А123ВС77', 'ВАЗ-2110', 'А123ВС77', '', 2, 1, " +
               stamp +
               ", 9223372036854775000);"
               "INSERT INTO imports (origin, at, source, read_count, added) VALUES (0, '2024-01-01', 'x', 2, 2);"
               "INSERT INTO trips VALUES (" +
               stamp + ", 600, 500, 60000, 16000, 1, 1), (1, 0, 0, 9223372036854715000, 0, 1, 1);" +
               SecondVersionSteps + EarlierGrants,
           "riventar_owner");
  // The forged row holds every later recording of the car up.
  EXPECT_THROW(FleetSql("INSERT INTO trips VALUES (2, 1, 1, 600000, 16, 1, 1)", "riventar_recorder"),
               std::runtime_error);

  auto owner = OpenServerLogbook(As("riventar_owner"));
  EXPECT_EQ(FleetSql("SELECT version FROM riventar.schema_version"), Version());
  EXPECT_EQ(FleetSql("SELECT distance, vehicle FROM riventar.trips_set_aside"), "9223372036854715000|1\n");
  EXPECT_EQ(Totals(*owner), "А123ВС77:1:2024-01-01:2024-01-01;");
  for (const char* table : {"trips", "vehicles", "imports"})
    for (const char* right : {"UPDATE", "DELETE", "TRUNCATE"})
      EXPECT_EQ(FleetSql(std::string("SELECT has_table_privilege('riventar_recorder', 'riventar.") + table + "', '" +
                         right + "')"),
                "f\n")
          << table << " " << right;
  ExpectRefused("riventar_recorder", Rewriting);

  auto store = OpenServerLogbook(As("riventar_recorder"));
  for (int sent = 0; sent < 2; ++sent) store->RecordAll(Batch());
  EXPECT_EQ(Totals(*store), "А123ВС77:4:2024-01-01:2024-01-05;В777ОР:1:2024-01-04:2024-01-04;");
  EXPECT_EQ(OpenServerLogbook(As("riventar_reader"))->Trips({}).size(), 5u);
  // Opened again, nothing changes: the migration ran once.
  OpenServerLogbook(As("riventar_owner"));
  EXPECT_EQ(FleetSql("SELECT COUNT(*) FROM riventar.trips_set_aside"), "1\n");
}

// ---- Which car, and who may set it right ----

// Each correction the logbook offers, as a store makes it and as SQL calls it.
const struct Correction {
  const char* what;
  std::function<void(Store&, std::int64_t firstImport)> make;
  const char* sql;
} Corrections[] = {
    {"tag",
     [](Store& s, std::int64_t) {
       s.Tag({std::nullopt, {}, {TripKey(Trip(1, 1))}}, {"личная", {}, {}});
     },
     "SELECT riventar.riventar_tag('a', NULL, NULL, '', '', '{1}', '{1}', '{1}', '{6}', '{16}')"},
    {"move",
     [](Store& s, std::int64_t) {
       s.Move({std::nullopt, {"В777ОР", {}, {}}, {}}, {"", "А123ВС77", ""});
     },
     "SELECT riventar.riventar_move('X', '', '', '', NULL, NULL, NULL, '', '', '', '{1}', '{1}', '{1}', '{6}', "
     "'{16}')"},
    {"edit",
     [](Store& s, std::int64_t) {
       s.EditVehicle("В777ОР", {"Нива", "В777ОР", ""});
     },
     "SELECT riventar.riventar_edit_vehicle('X', 'Y', '', '', '', NULL, NULL, NULL, '', '')"},
    {"merge", [](Store& s, std::int64_t) { s.Merge("В777ОР", "А123ВС77"); },
     "SELECT riventar.riventar_merge('X', 'Y', '', '', '')"},
    {"delete", [](Store& s, std::int64_t) { s.DeleteVehicle("Е001КХ"); },
     "SELECT riventar.riventar_delete_vehicle('X', '', '')"},
    {"undo", [](Store& s, std::int64_t first) { s.Undo(first); }, "SELECT riventar.riventar_undo(1, '', '')"},
};

// What the logbook holds, to see that a refused correction changed nothing.
std::string Contents(Store& store) {
  std::string out = std::to_string(store.History().size()) + ";";
  for (const LoggedTrip& t : store.LoggedTrips({})) out += TripKey(t.trip) + t.plateKey + t.tags.purpose + ";";
  return out;
}

TEST_F(FleetRoles, OnlyTheAdministratorCorrectsTheRecorderAndTheReaderAreToldWhoMay) {
  OpenServerLogbook(As("riventar_owner"));
  auto recorder = OpenServerLogbook(As("riventar_recorder"));
  recorder->Record(Reading({Trip(1, 1), Trip(2, 1)}));
  recorder->Record(Reading({Trip(3, 1)}, "В777ОР"));
  recorder->Record(Reading({}, "Е001КХ"));
  const std::int64_t first = recorder->Imports().front().id;
  const std::string before = Contents(*recorder);

  for (const std::string role : {"riventar_recorder", "riventar_reader"}) {
    auto store = OpenServerLogbook(As(role));
    for (const Correction& c : Corrections) {
      try {
        c.make(*store, first);
        ADD_FAILURE() << role << " made: " << c.what;
      } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::ReadOnly) << role << " " << c.what;
        EXPECT_NE(std::string(e.what()).find("only the fleet's administrator may correct the shared logbook "
                                             "(connect with the riventar_admin role's URI)"),
                  std::string::npos)
            << role << " " << c.what << ": " << e.what();
      }
      EXPECT_EQ(Contents(*store), before) << role << " " << c.what;
      ExpectRefused(role, {c.sql});
    }
    // Nor may either write the new tables by hand.
    ExpectRefused(role, {"UPDATE riventar.trips SET purpose = 'личная'", "DELETE FROM riventar.import_trips",
                         "INSERT INTO riventar.changes (kind, at, computer, trips) VALUES ('tag', '', '', 0)",
                         "UPDATE riventar.imports SET undone = true"});
  }
  ExpectRefused("riventar_reader", {"SELECT * FROM riventar.riventar_record(0, '', '', NULL, 0, NULL, '', 'X', '', "
                                    "'', '', NULL, NULL, NULL, false, '{}', '{}', '{}', '{}', '{}')"});

  auto admin = OpenServerLogbook(As("riventar_admin"));
  for (const Correction& c : Corrections) EXPECT_NO_THROW(c.make(*admin, first)) << c.what;
  // Each one in the history, newest first, as every role reads it.
  using K = HistoryRow::Kind;
  const std::vector<K> made = {K::Undo, K::Delete, K::Merge, K::Edit, K::Move, K::Tag};
  const std::vector<HistoryRow> history = OpenServerLogbook(As("riventar_reader"))->History();
  ASSERT_EQ(history.size(), made.size() + 3);
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(history[i].kind, made[i]) << i;
    EXPECT_EQ(history[i].computer, ThisComputer()) << i;
  }
  // Car B, merged into car A, took its reading with it.
  EXPECT_EQ(history[made.size() + 1].plateKey, "А123ВС77");
  EXPECT_EQ(history[made.size() + 1].vehicle, "В777ОР");
  // Car B's trip moved to car A, whose own trips went with the undone reading.
  EXPECT_EQ(Totals(*admin), "А123ВС77:1:2024-01-03:2024-01-03;");
}

// The schema as version 3 left it: this version's tables, columns, triggers
// and functions taken away again.
const std::string BackToVersionThree =
    "DROP TABLE riventar.vehicle_months; DROP FUNCTION riventar.riventar_trips_added_months(), "
    "riventar.riventar_trips_changed_months(), riventar.riventar_trips_removed_months(), "
    "riventar.riventar_trips_truncated_months() CASCADE; DROP FUNCTION riventar.riventar_grant_roles(); "
    "ALTER FUNCTION riventar.riventar_grant_roles_before_months() RENAME TO riventar_grant_roles;"
    "DROP TRIGGER trips_held ON riventar.trips; DROP TRIGGER trips_unheld ON riventar.trips;"
    "DROP TRIGGER trips_all_unheld ON riventar.trips;"
    "DROP FUNCTION riventar.riventar_trips_held(), riventar.riventar_trips_unheld(), "
    "riventar.riventar_trips_all_unheld(), riventar.riventar_record(integer, text, text, bytea, integer, text, text, "
    "text, text, text, text, bytea, bytea, bytea, boolean, bigint[], bigint[], bigint[], bigint[], bigint[]), "
    "riventar.riventar_move(text, text, text, text, bytea, bytea, bytea, text, text, text, bigint[], bigint[], "
    "bigint[], bigint[], bigint[]), "
    "riventar.riventar_edit_vehicle(text, text, text, text, text, bytea, bytea, bytea, text, text), "
    "riventar.riventar_merge(text, text, text, text, text), riventar.riventar_delete_vehicle(text, text, text), "
    "riventar.riventar_undo(bigint, text, text), "
    "riventar.riventar_tag(text, text, text, text, text, bigint[], bigint[], bigint[], bigint[], bigint[]);"
    "DROP TABLE riventar.changes, riventar.import_trips;"
    "ALTER TABLE riventar.imports DROP COLUMN computer, DROP COLUMN plate_key, DROP COLUMN vehicle, "
    "DROP COLUMN undone, DROP COLUMN made;"
    "ALTER TABLE riventar.trips DROP COLUMN purpose, DROP COLUMN driver, DROP COLUMN note;"
    "UPDATE riventar.schema_version SET version = 3;";

// A recording as the program of version 3 sends it as a recorder: the
// released riventar_add_vehicle, then its own inserts.
std::string OldRecording(const std::string& id, const std::string& plate, const TripList& trips) {
  std::string values;
  for (const TripRecord& t : trips)
    values += std::string(values.empty() ? "" : ", ") + "(" + std::to_string(Stamp(t)) + ", " +
              std::to_string(t.TripTime) + ", " + std::to_string(t.MovingTime) + ", " + std::to_string(t.Distance) +
              ", " + std::to_string(t.Fuel) + ")";
  return "WITH v AS (SELECT riventar.riventar_add_vehicle('" + PlateKey(plate) + "', 'ВАЗ-2110', '" + plate +
         "', '', NULL, NULL, NULL) AS id), "
         "i AS (INSERT INTO riventar.imports (origin, at, source, source_bytes, read_count, recording) "
         "VALUES (0, '2024-03-01 10:00:00', '/dev/ttyUSB0', NULL, " +
         std::to_string(trips.size()) + ", '" + id +
         "') RETURNING id) "
         "INSERT INTO riventar.trips (stamp, trip_time, moving_time, distance, fuel, vehicle, first_import) "
         "SELECT u.*, v.id, i.id FROM (VALUES " +
         values + ") AS u, v, i ON CONFLICT DO NOTHING";
}

TEST_F(FleetRoles, AServerOfVersionThreeKeepsEveryTripAndTheReleasedRecordingStillWorks) {
  OpenServerLogbook(As("riventar_owner"));
  FleetSql(BackToVersionThree, "riventar_owner");
  FleetSql(OldRecording("old-1", "А123ВС77", {Trip(1, 1), Trip(2, 1)}), "riventar_recorder");
  FleetSql(OldRecording("old-2", "В777ОР", {Trip(2, 1), Trip(3, 1)}), "riventar_recorder");
  const std::string trips =
      "SELECT t.stamp, t.distance, v.plate_key FROM riventar.trips t "
      "JOIN riventar.vehicles v ON v.id = t.vehicle ORDER BY 1";
  const std::string before = FleetSql(trips);

  OpenServerLogbook(As("riventar_owner"));
  auto admin = OpenServerLogbook(As("riventar_admin"));
  EXPECT_EQ(FleetSql("SELECT version FROM riventar.schema_version"), Version());
  EXPECT_EQ(FleetSql(trips), before);
  EXPECT_EQ(Totals(*admin), "А123ВС77:2:2024-01-01:2024-01-02;В777ОР:1:2024-01-03:2024-01-03;");
  // The earlier readings name their vehicle in the history; what each held
  // is what it added.
  std::vector<HistoryRow> history = admin->History();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].vehicle, "В777ОР");
  EXPECT_EQ(history[1].vehicle, "А123ВС77");
  EXPECT_EQ(history[1].computer, "");

  // Version 3's recorder still records, its trips held and named.
  FleetSql(OldRecording("old-3", "", {Trip(4, 1)}), "riventar_recorder");
  EXPECT_EQ(admin->VehicleOf(Trip(4, 1)), "");
  history = admin->History();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].vehicle, std::string(UnassignedName));
  EXPECT_EQ(admin->Undo(history[0].id), 1);
  // Car B's earlier reading added only trip 3: trip 2, which it read too,
  // stays with car A, whose reading added it.
  EXPECT_EQ(admin->Undo(history[1].id), 1);
  EXPECT_EQ(admin->Trips({}), (TripList{Trip(1, 1), Trip(2, 1)}));
  EXPECT_EQ(admin->VehicleOf(Trip(2, 1)), "А123ВС77");
  EXPECT_EQ(admin->VehicleOf(Trip(3, 1)), std::nullopt);
}

// A fleet's logbook on a computer: what it reads of the vehicles is the
// server's, and corrections go to the server at once or not at all.
TEST_F(FleetRoles, AComputersFleetLogbookCorrectsOnTheServerOnlyAndNeverQueuesACorrection) {
  OpenServerLogbook(As("riventar_owner"));
  const riventar::testing::TempDir dir{"riventar-fleet-corrections"};
  std::vector<std::string> notices;
  const auto open = [&](const std::string& file, const std::string& uri) {
    return OpenSharedLogbook(OpenQueuingLogbook(dir / file, DefaultBusyTimeout, ServerQueueKey(uri)),
                             "the fleet's server", [uri] { return OpenServerLogbook(uri, std::chrono::seconds{2}); },
                             {[&notices](const std::string& line) { notices.push_back(line); }});
  };
  auto driver = open("driver.sqlite", As("riventar_recorder"));
  driver->Record(Reading({Trip(1, 1), Trip(2, 1)}, ""));
  driver->Record(Reading({Trip(3, 1)}, "В777ОР"));
  driver->Record(Reading({}, "Е001КХ"));
  const std::int64_t first = driver->Imports().front().id;
  for (const Correction& c : Corrections) {
    try {
      c.make(*driver, first);
      ADD_FAILURE() << "the driver's computer made: " << c.what;
    } catch (const StoreError& e) {
      EXPECT_NE(std::string(e.what()).find("only the fleet's administrator may correct the shared logbook"),
                std::string::npos)
          << c.what << ": " << e.what();
    }
    EXPECT_EQ(Sharing(*driver).waiting.recordings, 0) << c.what;
  }

  // The administrator files the unassigned trips; the driver's computer,
  // whose own file still has them unassigned, knows the car from the server.
  auto admin = open("admin.sqlite", As("riventar_admin"));
  EXPECT_EQ(admin->Move({std::nullopt, {"", {}, {}}, {}}, {"ВАЗ-2110", "А123ВС77", ""}), 2);
  EXPECT_EQ(driver->VehicleOf(Trip(1, 1)), "А123ВС77");
  EXPECT_EQ(RecogniseDevice(*driver, {Trip(1, 1), Trip(2, 1)}), "А123ВС77");
  EXPECT_EQ(driver->History().front().kind, HistoryRow::Kind::Move);
  EXPECT_TRUE(notices.empty()) << notices.front();

  // Out of reach: the reading waits, the correction is not made and waits for nothing.
  const std::string nowhere = "postgresql:///fleet?host=" + (dir / "no-server").string() + "&user=riventar_admin";
  auto away = open("away.sqlite", nowhere);
  away->Record(Reading({Trip(4, 1)}));
  try {
    away->Tag({std::nullopt, {}, {TripKey(Trip(4, 1))}}, {"служебная", {}, {}});
    ADD_FAILURE() << "tagged without the server";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::CannotOpen);
    EXPECT_NE(std::string(e.what()).find("a correction is made on the server only, and was not made"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Sharing(*away).waiting.recordings, 1);
  EXPECT_EQ(away->VehicleOf(Trip(4, 1)), "А123ВС77");  // this computer's own reading
  EXPECT_EQ(away->LoggedTrips({}).size(), 1u);
}

// An undo and a reading of another car holding the same trip, at once: the
// reading, slowed after its trips went in, commits while the undo runs; the
// trip it holds is kept.
TEST_F(FleetRoles, AnUndoMeetingAReadingOfTheSameTripNeverLosesIt) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer cannot follow a fork of a process that has started threads";
#endif
  OpenServerLogbook(As("riventar_owner"));
  auto admin = OpenServerLogbook(As("riventar_admin"));
  admin->Record(Reading({Trip(1, 3), Trip(2, 3)}));
  const std::int64_t first = admin->Imports().back().id;
  FleetSql(
      "CREATE FUNCTION public.slowly() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_sleep(1.5); "
      "RETURN NULL; END $$; CREATE TRIGGER slowly AFTER INSERT ON riventar.trips "
      "FOR EACH STATEMENT EXECUTE FUNCTION public.slowly()");
  EXPECT_EQ(InChildren(2,
                       [&](int child) {
                         return Reporting([&] {
                           if (child == 0) {
                             OpenServerLogbook(As("riventar_recorder"))->Record(Reading({Trip(2, 3)}, "В777ОР"));
                           } else {
                             auto late = OpenServerLogbook(As("riventar_admin"));
                             std::this_thread::sleep_for(std::chrono::milliseconds(700));
                             late->Undo(first);
                           }
                         });
                       }),
            2);
  EXPECT_EQ(admin->Trips({}), TripList{Trip(2, 3)});
  EXPECT_EQ(admin->VehicleOf(Trip(2, 3)), "А123ВС77");
  Totals(*admin);
}

TEST_F(ServerLogbook, NoRowCanBreakTheTotals) {
  auto store = OpenServerLogbook(uri_);
  store->Record(Reading({Trip(1, 1), Trip(2, 1), Trip(3, 1)}));
  // Values neither the device nor a ".dat" file can give.
  for (const char* values : {"(1, 600, 500, 9223372036854775000, 16000, 1, 1)", "(1, 0, 500, 6000, 16000, 1, 1)",
                             "(1, 600, 500, 5, 16000, 1, 1)", "(1, 600, 500, 6000, 4294967296, 1, 1)",
                             "(281474976710656, 600, 500, 6000, 16000, 1, 1)", "(-1, 600, 500, 6000, 16000, 1, 1)"})
    EXPECT_THROW(Sql(std::string("INSERT INTO trips VALUES ") + values), std::runtime_error) << values;
  // The largest values they can give are kept, and so are the totals.
  TripRecord largest = Trip(4, 1);
  largest.TripTime = largest.MovingTime = largest.Distance = largest.Fuel = 0xffffffff;
  riventar::trips::Derive(largest);
  store->Record(Reading({largest}));
  // A total forged near the top of bigint: later recordings still go in.
  Sql("UPDATE vehicles SET distance = 9223372036854775000");
  store->Record(Reading({Trip(5, 1)}));
  EXPECT_EQ(store->Trips({}).size(), 5u);
  EXPECT_EQ(Sql("SELECT riventar_recount()"), "1\n");
  EXPECT_EQ(Sql("SELECT riventar_recount()"), "0\n");
  Totals(*store);
  // Trips deleted or truncated by hand take their totals with them.
  Sql("DELETE FROM trips WHERE stamp = " + std::to_string(Stamp(Trip(1, 1))));
  EXPECT_EQ(Totals(*store), "А123ВС77:4:2024-01-02:2024-01-05;");
  Sql("TRUNCATE trips");
  EXPECT_EQ(Totals(*store), "А123ВС77:0::;");
  store->Record(Reading({Trip(6, 1)}));
  EXPECT_EQ(Totals(*store), "А123ВС77:1:2024-01-06:2024-01-06;");
}

// PostgreSQL's text holds no NUL; a ".dat" header may.
TEST_F(ServerLogbook, TextsAreKeptByteForByteAndARefusedRecordingSaysSo) {
  auto store = OpenServerLogbook(uri_);
  const std::string model("Ни\0ва", 9), owner("\xff\xfe Петров", 10), source("/home/u/\xe9t\xe9.dat");
  Recording odd = Reading({Trip(1, 1)}, "В777ОР", Origin::File, source);
  odd.vehicle.Model = model;
  odd.vehicle.Owner = owner;
  store->RecordAll({{odd, false, "rec-odd"}});
  const auto vehicles = store->Vehicles();
  ASSERT_EQ(vehicles.size(), 1u);
  EXPECT_EQ(vehicles[0].texts, (riventar::trips::VehicleInfo{model, "В777ОР", owner}));
  EXPECT_EQ(store->Imports().at(0).source, source);
  EXPECT_EQ(Sql("SELECT model FROM vehicles"), "Ни\xEF\xBF\xBDва\n");  // shown cleaned

  TripRecord broken = Trip(2, 1);
  broken.TripTime = 0;
  try {
    store->RecordAll({{Reading({Trip(3, 1), broken}), false, "rec-broken"}});
    ADD_FAILURE() << "recorded a trip of no time";
  } catch (const RecordingRefused& e) {
    EXPECT_NE(std::string(e.what()).find("trip_ranges"), std::string::npos) << e.what();
  }
  EXPECT_EQ(store->Trips({}), TripList{Trip(1, 1)});
}

TEST_F(ServerLogbook, ComputersRecordingOverlappingReadingsAtOnceKeepEachTripExactlyOnce) {
  OpenServerLogbook(uri_);
  // Four computers, readings of 255 trips sliding by 100 over trips 0..1604,
  // each starting elsewhere, in reverse order; two cars, each under two spellings.
  const char* plates[] = {"А123ВС77", "В777ОР", "a123bc77", "b777op"};
  const int good = InChildren(4, [&](int computer) {
    return Reporting([&] {
      auto store = OpenServerLogbook(uri_);
      for (int start = computer * 150; start + 255 <= computer * 150 + 1200; start += 100) {
        TripList trips;
        for (int i = start + 254; i >= start; --i) trips.push_back(Trip(1 + i / 24 % 28, i % 24, 6000 + i));
        store->Record(Reading(trips, plates[computer], Origin::Device, "/dev/ttyUSB" + std::to_string(computer)));
      }
    });
  });
  EXPECT_EQ(good, 4);
  auto store = OpenServerLogbook(uri_);
  EXPECT_EQ(store->Trips({}).size(), 1605u);
  int added = 0;
  for (const ImportRow& row : store->Imports()) added += row.added;
  EXPECT_EQ(added, 1605);
  const auto vehicles = store->Vehicles();
  ASSERT_EQ(vehicles.size(), 2u);
  std::int64_t total = 0;
  for (const VehicleSummary& v : vehicles) {  // the kept totals are those of the trips each holds
    const TripList own = store->Trips({v.plateKey, {}, {}});
    std::uint64_t distance = 0;
    for (const TripRecord& t : own) distance += t.Distance;
    EXPECT_EQ(v.trips, static_cast<std::int64_t>(own.size()));
    EXPECT_EQ(v.distance, distance);
    total += v.trips;
  }
  EXPECT_EQ(total, 1605);
}

TEST_F(ServerLogbook, TwoComputersOpeningAFreshDatabaseAtOnceMakeTheSchemaOnce) {
  for (int round = 0; round < 3; ++round) {
    const std::string uri = server().CreateDatabase(name_ + "_fresh" + std::to_string(round));
    EXPECT_EQ(InChildren(2, [&](int) { return Reporting([&] { OpenServerLogbook(uri); }); }), 2);
    EXPECT_EQ(server().Sql(name_ + "_fresh" + std::to_string(round), "SELECT version FROM riventar.schema_version"),
              Version());
  }
}

TEST_F(ServerLogbook, ANewerSchemaIsRefusedAndLeftUntouched) {
  OpenServerLogbook(uri_)->Record(Reading({Trip(1, 1)}));
  Sql("UPDATE schema_version SET version = 99");
  const auto dump = [this] {
    return Sql("SELECT version FROM schema_version") +
           Sql("SELECT string_agg(table_name, ',' ORDER BY table_name) FROM information_schema.tables "
               "WHERE table_schema = 'riventar'") +
           Sql("SELECT COUNT(*) FROM trips");
  };
  const std::string before = dump();
  std::string text;
  EXPECT_EQ(KindOfOpening(uri_, &text), StoreError::Kind::Newer);
  EXPECT_NE(text.find("99"), std::string::npos) << text;
  EXPECT_EQ(dump(), before);
}

TEST_F(ServerLogbook, WithoutTheRightToWriteItIsReadOnlyAndChangesNothing) {
  OpenServerLogbook(uri_)->Record(Reading({Trip(1, 1)}));
  server().Sql(name_,
               "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'reader') THEN "
               "CREATE ROLE reader LOGIN; END IF; END $$; GRANT USAGE ON SCHEMA riventar TO reader; "
               "GRANT SELECT ON ALL TABLES IN SCHEMA riventar TO reader");
  const auto asReader = [](std::string uri) { return uri.replace(uri.find("user=postgres"), 13, "user=reader"); };
  auto store = OpenServerLogbook(asReader(uri_));
  EXPECT_EQ(store->Trips({}), TripList{Trip(1, 1)});
  try {
    store->Record(Reading({Trip(2, 1)}));
    ADD_FAILURE() << "recorded without the right to";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::ReadOnly) << e.what();
  }
  EXPECT_EQ(store->Trips({}), TripList{Trip(1, 1)});  // and the session goes on
  // Nor may it make the schema in a fresh database.
  const std::string fresh = name_ + "_empty";
  server().CreateDatabase(fresh);
  EXPECT_EQ(KindOfOpening(asReader(server().Uri(fresh))), StoreError::Kind::ReadOnly);
}

// Where nobody answers: a socket that accepts but never replies.
TEST(ServerLogbookConnection, ServerThatNeverAnswersGivesUpAtTheConnectTimeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const auto start = std::chrono::steady_clock::now();
  std::string text;
  EXPECT_EQ(
      KindOfOpening("postgresql://riventar:s3cr%40t@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/fleet",
                    &text),
      StoreError::Kind::CannotOpen);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GT(took, std::chrono::seconds(4));
  EXPECT_LT(took, std::chrono::seconds(7));
  EXPECT_EQ(text.find("s3cr"), std::string::npos) << text;
  ::close(fd);
}

TEST(ServerLogbookConnection, NoTextShowsThePassword) {
  PgServer& server = PgServer::Shared();
  server.CreateDatabase("passwords");
  const std::string socket = server.Folder().string();
  // Each refuses: no such user, no such database, no server in the folder, not a URI libpq reads.
  const std::string uris[] = {
      "postgresql://nobody:hunter2%3B@/passwords?host=" + socket,
      "postgresql://postgres:hunter2@/nowhere?host=" + socket,
      "postgresql:///passwords?host=" + socket + "&user=nobody&password=hunter2",
      "postgres://u:hunter2@/db?host=/nonexistent/folder",
      "postgresql://u:hunter2@/db?host=" + socket + "&no_such_option=1",
      "postgresql://u:hunter2@[::1/db",
  };
  for (const std::string& uri : uris) {
    std::string text;
    EXPECT_EQ(KindOfOpening(uri, &text), StoreError::Kind::CannotOpen) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_NE(text.find("***"), std::string::npos) << text;
  }
}

TEST(ServerLogbookConnection, ARemoteHostWithoutTlsIsRefused) {
  PgServer server({.durable = false, .tcp = true});
  server.CreateDatabase("fleet");
  riventar::testing::TempDir dir;
  // The test server has no TLS; hostaddr sends the name "fleet.example" to it.
  const std::string remote = "host=fleet.example&hostaddr=127.0.0.1&port=" + std::to_string(server.Port());
  const std::string serviceFile = (dir / "services").string();
  std::ofstream(serviceFile) << "[fleet]\nhost=fleet.example\nhostaddr=127.0.0.1\nport=" << server.Port()
                             << "\nuser=postgres\ndbname=fleet\nsslmode=prefer\n";
  ::setenv("PGSERVICEFILE", serviceFile.c_str(), 1);
  const struct {
    std::string uri;
    bool opens;
  } cases[] = {
      {"postgresql:///fleet?user=postgres&" + remote, false},
      {"postgresql:///fleet?user=postgres&sslmode=prefer&" + remote, false},
      {"postgresql:///fleet?user=postgres&sslmode=allow&" + remote, false},
      {"postgresql:///?service=fleet", false},  // the host from a service file: checked once connected
      {"postgresql:///fleet?user=postgres&sslmode=disable&" + remote, true},
      {"postgresql://127.0.0.1:" + std::to_string(server.Port()) + "/fleet?user=postgres", true},
  };
  for (const auto& c : cases) {
    try {
      OpenServerLogbook(c.uri);
      EXPECT_TRUE(c.opens) << c.uri;
    } catch (const StoreError& e) {
      EXPECT_FALSE(c.opens) << c.uri << ": " << e.what();
      EXPECT_EQ(e.kind(), StoreError::Kind::CannotOpen) << e.what();
      EXPECT_TRUE(std::string(e.what()).find("SSL") != std::string::npos ||
                  std::string(e.what()).find("TLS") != std::string::npos)
          << e.what();
    }
  }
  ::unsetenv("PGSERVICEFILE");
}

namespace {

// Variables set for one test and put back after it.
class Environment {
 public:
  Environment() = default;
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const std::string& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A computer whose password for every server is in its ~/.pgpass, and whose
// ~/.postgresql holds no root certificate until one is put there.
struct Computer {
  explicit Computer(const std::string& password) {
    env.Set("HOME", home.Path().string());
    const std::filesystem::path pgpass = home / ".pgpass";
    std::ofstream(pgpass) << "*:*:*:*:" << password << "\n";
    std::filesystem::permissions(pgpass, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
    env.Set("PGPASSFILE", pgpass.string());
  }
  void TrustRoot(const std::filesystem::path& certificate) const {
    std::filesystem::create_directories(home / ".postgresql");
    std::filesystem::copy_file(certificate, home / ".postgresql" / "root.crt",
                               std::filesystem::copy_options::overwrite_existing);
  }
  riventar::testing::TempDir home{"riventar-home"};
  Environment env;
};

// Sessions the server let in, as its log says (log_connections).
int Authorized(const PgServer& server) {
  const std::string log = server.Log();
  int count = 0;
  for (std::size_t at = log.find("connection authorized"); at != std::string::npos;
       at = log.find("connection authorized", at + 1))
    ++count;
  return count;
}

std::string Outcome(const std::string& uri) {
  try {
    OpenServerLogbook(uri);
    return "opened";
  } catch (const StoreError& e) {
    return e.what();
  }
}

}  // namespace

// Whatever brings the host, the password crosses the network only to a
// server that TLS proves: a server that declines TLS never sees it.
TEST(ServerLogbookConnection, NoPasswordReachesARemoteServerWithoutTlsWhereverItsHostCameFrom) {
  PgServer server({.tcp = true, .tcpRules = "host all all 127.0.0.1/32 password", .logConnections = true});
  server.CreateDatabase("fleet");
  server.Sql("fleet", "ALTER ROLE postgres PASSWORD 'Tr1p-secret'");
  const Computer computer("Tr1p-secret");
  const std::string port = std::to_string(server.Port());
  const std::string services = (computer.home / "services").string();
  std::ofstream(services) << "[fleet]\nhost=fleet.example\nhostaddr=127.0.0.1\nport=" << port
                          << "\nuser=postgres\ndbname=fleet\n[local]\nhost=127.0.0.1\nport=" << port
                          << "\nuser=postgres\ndbname=fleet\n";
  const struct {
    std::string uri;
    std::map<std::string, std::string> environment;
  } cases[] = {
      {"postgresql:///?service=fleet", {{"PGSERVICEFILE", services}}},
      {"postgresql://", {{"PGSERVICEFILE", services}, {"PGSERVICE", "fleet"}}},
      {"postgresql:///fleet?user=postgres",
       {{"PGHOST", "fleet.example"}, {"PGHOSTADDR", "127.0.0.1"}, {"PGPORT", port}}},
      {"postgresql://fleet.example/fleet?user=postgres", {{"PGHOSTADDR", "127.0.0.1"}, {"PGPORT", port}}},
      {"postgresql:///fleet?user=postgres&sslmode=prefer", {{"PGHOST", "fleet.example,127.0.0.1"}, {"PGPORT", port}}},
  };
  for (const auto& c : cases) {
    Environment env;
    for (const auto& [name, value] : c.environment) env.Set(name, value);
    const int before = Authorized(server);
    const std::string outcome = Outcome(c.uri);
    EXPECT_NE(outcome, "opened") << c.uri;
    EXPECT_TRUE(outcome.find("SSL") != std::string::npos || outcome.find("TLS") != std::string::npos) << outcome;
    EXPECT_EQ(Authorized(server), before) << c.uri << ": the password was sent";
  }
  // A local server is spoken to as configured.
  Environment env;
  env.Set("PGSERVICEFILE", services);
  EXPECT_EQ(Outcome("postgresql:///?service=local"), "opened");
}

// The certificate proves the server when a root certificate is at hand;
// without one, channel binding does, and only SCRAM can give it.
TEST(ServerLogbookConnection, OnlyAServerThatTlsProvesGetsThePassword) {
  PgServer server({.tcp = true,
                   .tcpRules = "hostssl plain all 127.0.0.1/32 password\nhostssl all all 127.0.0.1/32 scram-sha-256",
                   .tlsName = "fleet.example",
                   .logConnections = true});
  server.CreateDatabase("plain");
  server.CreateDatabase("scram");
  server.Sql("scram", "ALTER ROLE postgres PASSWORD 'Tr1p-secret'");
  Computer computer("Tr1p-secret");
  riventar::testing::TempDir other;
  riventar::testing::MakeCertificate("fleet.example", other / "other.crt", other / "other.key");
  const auto uri = [&](const std::string& database, const std::string& host, const std::string& more = "") {
    return "postgresql://postgres@" + host + ":" + std::to_string(server.Port()) + "/" + database +
           "?hostaddr=127.0.0.1" + more;
  };
  const std::string ownRoot = "&sslrootcert=" + server.Certificate().string();
  const std::string otherRoot = "&sslrootcert=" + (other / "other.crt").string();
  const struct {
    std::string uri;
    bool opens;
  } withoutRoot[] = {
      {uri("scram", "fleet.example"), true},                                 // SCRAM bound to this TLS session
      {uri("scram", "fleet.example", "&sslmode=require"), true},             // the same
      {uri("plain", "fleet.example"), false},                                // nothing proves the server
      {uri("plain", "fleet.example", "&sslmode=require"), false},            // any certificate would have done
      {uri("scram", "fleet.example", "&channel_binding=disable"), true},     // raised again
      {uri("plain", "fleet.example", ownRoot), true},                        // the certificate proves it
      {uri("plain", "other.example", ownRoot + "&sslmode=require"), false},  // not the server it names
      {uri("scram", "fleet.example", otherRoot), false},                     // signed by nobody trusted
  };
  for (const auto& c : withoutRoot) {
    const int before = Authorized(server);
    const std::string outcome = Outcome(c.uri);
    EXPECT_EQ(outcome == "opened", c.opens) << c.uri << ": " << outcome;
    if (!c.opens) {
      EXPECT_EQ(Authorized(server), before) << c.uri << ": the password was sent";
    }
  }
  // ~/.postgresql/root.crt: the same proof without naming it.
  computer.TrustRoot(other / "other.crt");
  EXPECT_NE(Outcome(uri("scram", "fleet.example")), "opened");
  computer.TrustRoot(server.Certificate());
  EXPECT_EQ(Outcome(uri("plain", "fleet.example")), "opened");
  EXPECT_NE(Outcome(uri("plain", "other.example")), "opened");
}

TEST(ServerLogbookConnection, HostsThatNeverAnswerTakeTheConnectTimeoutAllTogether) {
  riventar::testing::TempDir dir;
  std::filesystem::create_directories(dir / "one");
  std::filesystem::create_directories(dir / "two");
  const riventar::testing::SilentServer one(dir / "one"), two(dir / "two");
  ServerTimeouts timeouts;
  timeouts.connect = std::chrono::seconds(4);
  const auto start = std::chrono::steady_clock::now();
  try {
    OpenServerLogbook("postgresql:///fleet?host=" + (dir / "one").string() + "," + (dir / "two").string(), timeouts);
    ADD_FAILURE() << "opened";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::CannotOpen) << e.what();
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GT(took, std::chrono::milliseconds(3500));
  EXPECT_LT(took, std::chrono::milliseconds(5000));  // each host alone would take 4 s
  // The second host is still tried when the first keeps silent.
  PgServer& server = PgServer::Shared();
  server.CreateDatabase("second_host");
  EXPECT_NO_THROW(OpenServerLogbook(
      "postgresql:///second_host?user=postgres&host=" + (dir / "one").string() + "," + server.Folder().string() +
          (server.Port() == 5432 ? std::string() : "&port=5432," + std::to_string(server.Port())),
      timeouts));
}

TEST_F(ServerLogbook, ALockedTableHoldsAStatementOnlyForTheLockTimeout) {
  ServerTimeouts timeouts;
  timeouts.lock = std::chrono::milliseconds(1000);
  auto store = OpenServerLogbook(uri_, timeouts);
  const riventar::testing::TableLock lock(server(), name_, "trips");
  const auto start = std::chrono::steady_clock::now();
  try {
    store->Record(Reading({Trip(1, 1)}));
    ADD_FAILURE() << "recorded through the lock";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::Locked) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(server().Sql(name_, "SELECT COUNT(*) FROM riventar.imports"), "0\n");
}

TEST_F(ServerLogbook, AServerThatStopsAnsweringIsGivenUpAfterTheSilence) {
  ServerTimeouts timeouts;
  timeouts.silence = std::chrono::milliseconds(1500);
  auto store = OpenServerLogbook(uri_, timeouts);
  const std::string pid = server().Sql(
      name_, "SELECT pid FROM pg_stat_activity WHERE application_name = 'riventar' AND datname = '" + name_ + "'");
  ASSERT_FALSE(pid.empty());
  // Stopped, not gone: its socket stays open and says nothing.
  ASSERT_EQ(::kill(std::stoi(pid), SIGSTOP), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(store->Vehicles(), StoreError);
  const auto took = std::chrono::steady_clock::now() - start;
  ::kill(std::stoi(pid), SIGCONT);
  EXPECT_GT(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::seconds(4));
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // Qt SQL loads its driver as a plugin
  // No ~/.pgpass, ~/.pg_service.conf or ~/.postgresql of whoever runs the tests.
  const riventar::testing::TempDir home{"riventar-home"};
  ::setenv("HOME", home.Path().c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
