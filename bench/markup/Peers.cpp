// The parse and count functions of every parser in the comparison.
#include "Peers.h"

#include <stdio.h>
#include <string.h>

#include <torvane/Markup.h>

#ifdef BENCH_HAVE_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef BENCH_HAVE_RAPIDXML
#include <rapidxml/rapidxml.hpp>
#endif
#ifdef BENCH_HAVE_TINYXML2
#include <tinyxml2.h>
#endif
#ifdef BENCH_HAVE_LIBXML2
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif
#ifdef BENCH_HAVE_EXPAT
#include <expat.h>
#endif

namespace bench
{
namespace
{

// The practical limit: one pass over the bytes looking for '<'.
size_t MemchrParse(const std::string& text)
{
    size_t count = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    // Each search starts one past the last hit and stops at end; for example, "<a><b/></a>" yields
    // 3.
    while ((p = static_cast<const char*>(memchr(p, '<', static_cast<size_t>(end - p)))) != nullptr) {
        ++count;
        ++p;
    }
    return count;
}

size_t MemchrCount(const std::string&)
{
    // The scan builds no elements, so it reports 0 for every input.
    return 0;
}

size_t MarkupParse(const std::string& text)
{
    CMarkup doc;
    // Reduces the parse to 1 or 0, so the result depends on whether SetDoc succeeded.
    return doc.SetDoc(text.c_str()) ? 1 : 0;
}

// Every element in document order, without recursion.
size_t MarkupCount(const std::string& text)
{
    CMarkup doc;
    doc.SetDoc(text.c_str());
    size_t count = 0;
    // IntoElem raises depth and OutOfElem lowers it, so the loop stops only when FindElem fails
    // back at the top level.
    int depth = 0;
    for (;;) {
        if (doc.FindElem()) {
            ++count;
            doc.IntoElem();
            ++depth;
            continue;
        }
        if (!depth)
            break;
        doc.OutOfElem();
        --depth;
    }
    return count;
}

#ifdef BENCH_HAVE_PUGIXML
size_t PugiParse(const std::string& text)
{
    pugi::xml_document doc;
    // The explicit size means pugixml does not need the terminating zero; the parse result
    // converts to true on success.
    return doc.load_buffer(text.data(), text.size()) ? 1 : 0;
}

size_t PugiCount(const std::string& text)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size()))
        return 0;
    struct Counter : pugi::xml_tree_walker {
        size_t count = 0;
        bool for_each(pugi::xml_node& node) override
        {
            // The walker sees every node type, and the comparison adds 1 only for elements.
            count += node.type() == pugi::node_element;
            return true;
        }
    } counter;
    doc.traverse(counter);
    return counter.count;
}
#endif

#ifdef BENCH_HAVE_RAPIDXML
// RapidXML parses in place and changes the text: it works on a copy.
size_t RapidParse(const std::string& text)
{
    // The copy takes size + 1 bytes so that it includes the terminating zero from c_str(), which
    // parse<0> needs.
    std::vector<char> copy(text.c_str(), text.c_str() + text.size() + 1);
    rapidxml::xml_document<> doc;
    try {
        doc.parse<0>(copy.data());
    } catch (const rapidxml::parse_error&) {
        return 0;
    }
    return doc.first_node() ? 1 : 0;
}

size_t RapidCountNode(const rapidxml::xml_node<>* node)
{
    size_t count = 0;
    // Recursion depth follows the element nesting depth; only element children are counted and
    // descended into.
    for (const rapidxml::xml_node<>* c = node->first_node(); c; c = c->next_sibling())
        if (c->type() == rapidxml::node_element)
            count += 1 + RapidCountNode(c);
    return count;
}

size_t RapidCount(const std::string& text)
{
    std::vector<char> copy(text.c_str(), text.c_str() + text.size() + 1);
    rapidxml::xml_document<> doc;
    try {
        doc.parse<0>(copy.data());
    } catch (const rapidxml::parse_error&) {
        return 0;
    }
    // Starts at the document node, which is not counted itself, only its descendants.
    return RapidCountNode(&doc);
}
#endif

#ifdef BENCH_HAVE_TINYXML2
size_t TinyParse(const std::string& text)
{
    tinyxml2::XMLDocument doc;
    return doc.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS ? 1 : 0;
}

size_t TinyCount(const std::string& text)
{
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return 0;
    struct Counter : tinyxml2::XMLVisitor {
        size_t count = 0;
        // Called once per element on entry; returning true makes the visitor go on into the
        // element's children.
        bool VisitEnter(const tinyxml2::XMLElement&, const tinyxml2::XMLAttribute*) override
        {
            ++count;
            return true;
        }
    } counter;
    doc.Accept(&counter);
    return counter.count;
}
#endif

#ifdef BENCH_HAVE_LIBXML2
xmlDocPtr LibxmlRead(const std::string& text)
{
    // The static initialiser runs xmlInitParser exactly once, however many times this is called.
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    return xmlReadMemory(text.data(), static_cast<int>(text.size()), "input.xml", nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
}

size_t LibxmlParse(const std::string& text)
{
    xmlDocPtr doc = LibxmlRead(text);
    if (!doc)
        return 0;
    // Freeing the tree is part of each timed parse.
    xmlFreeDoc(doc);
    return 1;
}

size_t LibxmlCountNode(xmlNodePtr node)
{
    size_t count = 0;
    for (xmlNodePtr c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            count += 1 + LibxmlCountNode(c);
    return count;
}

size_t LibxmlCount(const std::string& text)
{
    xmlDocPtr doc = LibxmlRead(text);
    if (!doc)
        return 0;
    // An xmlDoc begins with the same fields as an xmlNode, so its children list, which holds the
    // root, can be walked like a node's.
    const size_t count = LibxmlCountNode(reinterpret_cast<xmlNodePtr>(doc));
    xmlFreeDoc(doc);
    return count;
}
#endif

#ifdef BENCH_HAVE_EXPAT
void XMLCALL ExpatStart(void* count, const XML_Char*, const XML_Char**)
{
    // The user data set in ExpatRun points at its local count.
    ++*static_cast<size_t*>(count);
}
void XMLCALL ExpatEnd(void*, const XML_Char*) { }

size_t ExpatRun(const std::string& text)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    size_t count = 0;
    XML_SetUserData(parser, &count);
    XML_SetElementHandler(parser, ExpatStart, ExpatEnd);
    // The final flag 1 hands the whole text over in one call.
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    // A failed parse gives 0, so the same function serves as both parse and count.
    return ok ? count : 0;
}
#endif

} // namespace

const std::vector<Parser>& Parsers()
{
    // Built on the first call; the entries present depend on which BENCH_HAVE_ macros were defined
    // at build time.
    static const std::vector<Parser> parsers = {
        { "memchr", MemchrParse, MemchrCount },
        { "CMarkup", MarkupParse, MarkupCount },
#ifdef BENCH_HAVE_PUGIXML
        { "pugixml", PugiParse, PugiCount },
#endif
#ifdef BENCH_HAVE_RAPIDXML
        { "RapidXML", RapidParse, RapidCount },
#endif
#ifdef BENCH_HAVE_TINYXML2
        { "tinyxml2", TinyParse, TinyCount },
#endif
#ifdef BENCH_HAVE_LIBXML2
        { "libxml2", LibxmlParse, LibxmlCount },
#endif
#ifdef BENCH_HAVE_EXPAT
        { "expat (events)", ExpatRun, ExpatRun },
#endif
    };
    return parsers;
}

bool ReadInput(const std::string& path, std::string& text)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // The text is cleared only after the file has opened, so a failed open leaves it untouched.
    text.clear();
    char buffer[1 << 16];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    // fread returns 0 both at end of file and on error; ferror tells the two apart.
    const bool ok = !ferror(file);
    fclose(file);
    return ok;
}

} // namespace bench
