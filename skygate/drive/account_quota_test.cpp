/*
 * Checks that account_summary turns a "/me/drive" reply into an ordered summary object and falls
 * back to fixed defaults for every member the reply lacks or holds in the wrong shape.
 */
#include "skygate/drive/account_quota.h"

#include <gtest/gtest.h>

using namespace skygate::drive;
using Json = nlohmann::ordered_json;

TEST(AccountSummary, DefaultsAndPercent) {
    Json full = Json::parse(R"({"driveType": "business", "owner": {"user": {"displayName": "Ayşe",
        "email": "", "userPrincipalName": "ayse@x.test"}}, "quota": {"total": 3, "used": 1, "deleted": 2048}})");
    Json s = account_summary(full);
    // dump() compares the key order as well, since ordered_json keeps insertion order. An empty
    // "email" falls back to userPrincipalName, and used_percent is 1/3 rounded to one decimal
    // (33.3). remaining is 3 − 1 = 2 B.
    EXPECT_EQ(s.dump(), R"({"display_name":"Ayşe","email":"ayse@x.test","drive_type":"business","total_human":"3 B",)"
                        R"("used_human":"1 B","remaining_human":"2 B","deleted_human":"2.0 KB","used_percent":33.3})");

    // A total of 0 gives 0.0 percent. Use over the total gives 150.0 with the remaining clamped to
    // "0 B". A user's "id" stands in for the email, and a non-object reply gets all defaults.
    struct Case { const char* reply; const char* name; const char* email; const char* type; double pct; const char* remaining; } cases[] = {
        {"{}", "Microsoft OneDrive Kullanıcısı", "Onaylı Hesap", "personal", 0.0, "0 B"},
        {R"({"owner": {"group": {}}, "quota": {"total": 0, "used": 50}})", "Microsoft OneDrive Kullanıcısı", "Onaylı Hesap", "personal", 0.0, "0 B"},
        {R"({"quota": {"total": 3, "used": 2}})", "Microsoft OneDrive Kullanıcısı", "Onaylı Hesap", "personal", 66.7, "1 B"},
        {R"({"quota": {"total": 100, "used": 150}})", "Microsoft OneDrive Kullanıcısı", "Onaylı Hesap", "personal", 150.0, "0 B"},
        {R"({"owner": {"user": {"id": "u1"}}, "driveType": "documentLibrary"})", "Microsoft OneDrive Kullanıcısı", "u1", "documentLibrary", 0.0, "0 B"},
        {"[1]", "Microsoft OneDrive Kullanıcısı", "Onaylı Hesap", "personal", 0.0, "0 B"},
    };
    for (const auto& c : cases) {
        Json r = account_summary(Json::parse(c.reply));
        EXPECT_EQ(r["display_name"], c.name) << c.reply;
        EXPECT_EQ(r["email"], c.email) << c.reply;
        EXPECT_EQ(r["drive_type"], c.type) << c.reply;
        EXPECT_DOUBLE_EQ(r["used_percent"].get<double>(), c.pct) << c.reply;
        EXPECT_EQ(r["remaining_human"], c.remaining) << c.reply;
    }
}
