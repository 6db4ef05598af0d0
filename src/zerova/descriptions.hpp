// The offers' descriptions: the operator sends each card's details as a JSON text in "descr",
// which the pages get decoded in "descr_json".
#pragma once

#include <string>
#include <vector>

#include "core/record.hpp"
#include "peers/exchange.hpp"

namespace zk {

// Fills each item's description from its JSON text. A text that does not decode leaves what was
// read before the fault; the item is still offered.
template <class Item>
void DecodeDescriptions(std::vector<Item>& items) {
  for (Item& item : items) {
    item.DescrJson = {};
    try {
      decode(item.Descr, item.DescrJson);
    } catch (const DecodeError& e) {
      peers::print_line(std::string("Json error : ") + e.what());
    }
  }
}

}  // namespace zk
