// A LayoutResult as the dict Python receives: its JSON form read by json.loads, with every
// tick list that axes share (the panels of one facet row or column) held once.
#pragma once
#include "python/pyref.hpp"

#include "layout/layout_result.hpp"

namespace tvx::py {

// New dict, or an empty Ref with the exception of json.loads (or a TypeError) set.
Ref layout_result_dict(const layout::LayoutResult& result);

}  // namespace tvx::py
