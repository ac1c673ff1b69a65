// The physics sample's script module: its entity classes.
content/PhysicsSample/PhysicsSample.ssc
