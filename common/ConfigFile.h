#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "common/ConfigKeys.h"
#include "common/ConfigTree.h"
#include "common/ConfigUtils.h"

// The records a load yields, one per controller entry, in file order.
template <class Record>
using RecordList = std::vector<std::unique_ptr<Record>>;

// A facade's configuration file: where it is and the library that reads and
// writes it. Each plug-in supplies the conversion of one controller entry.
class ConfigFile {
public:
    // The records that a reader of entries makes.
    template <class Reader>
    using RecordsOf = RecordList<typename std::invoke_result_t<Reader, const ConfigTree&>::element_type>;

    std::string path;
    ConfigUtils* utils = nullptr;  // not owned

    // Searches for the named file as the library does; when found, its full
    // path becomes the path. Whether it was found.
    bool Find(std::string name);

    // Reads the document and turns each child of "Controllers", whatever its
    // key, into a record with readEntry(const ConfigTree&), then hands the
    // records over with use(RecordList&&). A missing key or a bad integer
    // ends the load with the tree library's error. The tree goes last, after
    // whatever use leaves of the records: were a large block of theirs freed
    // after it, the allocator would merge the freed tree's many small blocks
    // right then and hand them back to the system, for the next load to
    // fault in again.
    template <class Reader, class Use>
    void Load(std::string file, Reader readEntry, Use use) {
        const ConfigTree config = utils->ExtractConfig(utils->LoadTree(std::move(file)));
        RecordsOf<Reader> records;
        for (const auto& entry : ConfigTreeAccess::Child(config, ConfigKeys::Controllers)) {
            records.push_back(readEntry(entry.second));
        }
        use(std::move(records));
    }

    // The same, the records returned.
    template <class Reader>
    auto Load(std::string file, Reader readEntry) {
        RecordsOf<Reader> loaded;
        Load(std::move(file), readEntry, [&](RecordsOf<Reader>&& records) { loaded = std::move(records); });
        return loaded;
    }

    // Writes the records, each as writeEntry(const Record&) returns it under
    // "Controller", after what the library puts in a new "Config" node.
    template <class Record, class Writer>
    void Save(const std::string& file, const RecordList<Record>& records, Writer writeEntry) {
        // The tree type cannot move: the document reaches the library as the
        // returned object itself, since a named one would be copied whole.
        utils->SaveTree(Document(records, writeEntry), file);
    }

    ConfigInfo GetConfigInfo();

private:
    // The library is asked for its "Config" node before any entry is
    // written. Nodes are filled in place or swapped in, so that no entry is
    // copied on its way into the document, which is returned as it was built.
    template <class Record, class Writer>
    ConfigTree Document(const RecordList<Record>& records, Writer writeEntry) {
        ConfigTree document;
        ConfigTree created = utils->CreateConfig();
        ConfigTree& config = ConfigTreeAccess::AppendChild(document, ConfigKeys::Config);
        config.swap(created);
        ConfigTree& controllers = ConfigTreeAccess::AppendChild(config, ConfigKeys::Controllers);
        for (const auto& record : records) {
            ConfigTree entry = writeEntry(*record);
            ConfigTreeAccess::AppendChild(controllers, ConfigKeys::Controller).swap(entry);
        }
        return document;
    }
};
