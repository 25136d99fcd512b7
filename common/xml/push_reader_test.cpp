#include "common/xml/push_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common::xml {
namespace {

// Writes the events down as text: "<ns|name>", "</>", "'text'" (texts of one element joined).
struct Recorder : PushReader::Handler {
    std::vector<std::string> events;
    int stop_at_start = -1;

    bool on_start(std::string_view ns, std::string_view local) override {
        events.push_back("<" + std::string(ns) + "|" + std::string(local) + ">");
        return --stop_at_start != 0;
    }
    bool on_end() override {
        events.push_back("</>");
        return true;
    }
    bool on_text(std::string_view text) override {
        if (!events.empty() && events.back().front() == '\'') events.back().insert(events.back().size() - 1, text);
        else events.push_back("'" + std::string(text) + "'");
        return true;
    }
};

std::vector<std::string> read_in_pieces(std::string_view doc, std::size_t piece) {
    Recorder r;
    PushReader reader(r);
    for (std::size_t at = 0; at < doc.size(); at += piece) EXPECT_TRUE(reader.feed(doc.substr(at, piece)));
    EXPECT_TRUE(reader.finish());
    return r.events;
}

TEST(PushReader, EventsAreTheSameWhateverThePieces) {
    const std::string doc =
        "<?xml version='1.0' encoding='ISO-8859-1'?><!DOCTYPE a [<!ENTITY e '<b>gizli</b>'>]>"
        "<a xmlns='urn:x' xmlns:p='DAV:'><p:b>x&amp;y&#x130;<![CDATA[<c>]]>&e;\xD6</p:b><!-- n --><c/></a>";
    const std::vector<std::string> expected = {"<urn:x|a>", "<DAV:|b>", "'x&yİ<c>Ö'", "</>", "<urn:x|c>", "</>", "</>"};
    for (std::size_t piece : {1, 2, 5, 4096}) EXPECT_EQ(read_in_pieces(doc, piece), expected) << piece;
}

TEST(PushReader, FailuresComeAsSoonAsTheBytesShowThem) {
    const struct {
        const char* doc;
        bool complete;  // the failure shows only at the end
    } cases[] = {{"<a><b></a>", false}, {"<a><x:b/></a>", false}, {"<a>", true}, {"", true}, {"text", false},
                 {"<a/><b/>", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        Recorder r;
        PushReader reader(r);
        auto fed = reader.feed(std::string(c.doc) + (c.complete ? "" : "       "));
        auto done = fed ? reader.finish() : fed;
        ASSERT_FALSE(done);
        EXPECT_FALSE(done.error().stopped);
        EXPECT_FALSE(done.error().error.message.empty());
        EXPECT_EQ(fed.ok(), c.complete);
    }
}

TEST(PushReader, AHandlerStopsTheReading) {
    Recorder r;
    r.stop_at_start = 2;
    PushReader reader(r);
    auto fed = reader.feed("<a><b>x</b><c/></a>");
    ASSERT_FALSE(fed);
    EXPECT_TRUE(fed.error().stopped);
    EXPECT_EQ(r.events, (std::vector<std::string>{"<|a>", "<|b>"}));
    EXPECT_FALSE(reader.feed("<d/>"));
}

TEST(PushReader, OneEndlessTokenIsRefusedWithinBoundedMemory) {
    // A comment (or a start tag) never closed: the parser keeps what it has not read yet, and
    // refuses to keep more than about 10 MB of it.
    for (const char* open : {"<a><!--", "<a b='"}) {
        SCOPED_TRACE(open);
        Recorder r;
        PushReader reader(r);
        ASSERT_TRUE(reader.feed(open));
        const std::string piece(1 << 20, 'x');
        std::size_t fed = 0;
        while (reader.feed(piece) && fed < (std::size_t{64} << 20)) fed += piece.size();
        EXPECT_LT(fed, std::size_t{32} << 20);
    }
}

}  // namespace
}  // namespace common::xml
