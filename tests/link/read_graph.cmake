# Reads the graph target_graph.cmake wrote to GRAPH: links_<target> lists what
# each target links, nodes every target that links or is linked.
file(STRINGS ${GRAPH} lines)
set(nodes "")
foreach(line IN LISTS lines)
  string(REPLACE " " ";" pair "${line}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  list(APPEND links_${from} ${to})
  list(APPEND nodes ${from} ${to})
endforeach()
list(REMOVE_DUPLICATES nodes)
