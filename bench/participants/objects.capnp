# The benchmark's values for Cap'n Proto: W5's object (a list of 100,000 of
# them is one message) and W3's vector of doubles.
@0xc2928355f2aa3143;

$import "/capnp/c++.capnp".namespace("bench::cp");

struct Rect {
  left @0 :Int32;
  top @1 :Int32;
  right @2 :Int32;
  bottom @3 :Int32;
}

struct Pair {
  first @0 :Float64;
  second @1 :Float64;
}

struct Object {
  rect @0 :Rect;
  pair @1 :Pair;
  flag @2 :Bool;
  ints @3 :List(Int32);
}

struct Objects {
  objects @0 :List(Object);
}

struct Doubles {
  values @0 :List(Float64);
}
