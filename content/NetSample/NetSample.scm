// The network sample's script module: its entity classes.
content/NetSample/NetSample.ssc
